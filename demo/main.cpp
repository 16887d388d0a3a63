// tljvdemo: a host program that plays the Java side of tljvhost through its
// exported stubs, listing the installed plug-ins and hosting one on a file.
#include <string.h>

#include "commands.h"
#include "output.h"

void printUsage()
{
    printLine(
        "usage: tljvdemo list [DIR...]\n"
        "       tljvdemo show FILE [--type MIME] [--size WxH] [--dir DIR]... [--arg NAME=VALUE]...\n"
        "                          [--shot OUT.bmp] [--wait MS] [--trace OUT]\n"
        "       tljvdemo --help\n"
        "\n"
        "list   prints the plug-in table of the directories: one row per MIME type and module, in the\n"
        "       order the library registers them; where several modules declare a type, the one the\n"
        "       library picks is marked \"(picked)\". Without DIR: the browser's plug-in directory (when\n"
        "       the registry names one), then the folder of this program.\n"
        "\n"
        "show   hosts the plug-in for FILE in a window, as a Java program embedding it would: starts the\n"
        "       service thread, registers the plug-ins and looks up FILE's type, loads and starts the\n"
        "       plug-in with the embed arguments src, type, width and height (and every --arg), gives it\n"
        "       its window, and feeds it FILE as a stream (in pieces no larger than the plug-in takes, or\n"
        "       as the local file when it asks for one). The plug-in's URL requests are served from files\n"
        "       relative to FILE's folder, each as a stream, followed by its notification when it asked\n"
        "       for one; a request for a named target window is printed, not opened. Status messages are\n"
        "       printed as \"status: ...\". Then messages are pumped, the picture is saved, and the plug-in\n"
        "       is destroyed.\n"
        "  --type MIME      the type of FILE (default: from its extension: .txt text/plain, .bmp image/bmp,\n"
        "                   .html text/html, .gif, .jpg, .png, .wav, .mid, .pdf)\n"
        "  --size WxH       the window's client size in pixels (default 400x300)\n"
        "  --dir DIR        a directory to look for plug-ins in, repeatable (default as for list)\n"
        "  --arg NAME=VALUE a further embed argument, repeatable (the sample text plug-in fetches the file\n"
        "                   named by \"more\" and asks for the page named by \"link\" in a new window)\n"
        "  --shot OUT.bmp   save the window's picture as a 24-bit bitmap and print where it went\n"
        "  --wait MS        how long to show the window before the picture (default 500)\n"
        "  --trace OUT      write every call between the Java side, the library and the plug-in to OUT\n"
        "                   (\"-\": the standard output), the plug-in's through the proxy nptrace.dll\n"
        "\n"
        "Exit status: 0 when every step succeeded, 1 when a step failed (one line on the error stream\n"
        "says which), 2 for a command line that cannot be used.");
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        printError("no command (see --help)");
        return EXIT_USAGE;
    }
    const char *command = argv[1];
    if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0 || strcmp(command, "help") == 0) {
        printUsage();
        return EXIT_DONE;
    }
    if (strcmp(command, "list") == 0)
        return runList(argc - 2, argv + 2);
    if (strcmp(command, "show") == 0)
        return runShow(argc - 2, argv + 2);
    printError(std::string("unknown command ") + command + " (see --help)");
    return EXIT_USAGE;
}
