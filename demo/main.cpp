// tljvdemo: a host program that plays the Java side of tljvhost through its
// exported stubs, listing the installed plug-ins and hosting one on a file.
#include <string.h>

#include "commands.h"
#include "output.h"

void printUsage()
{
    printLine(
        "usage: tljvdemo list [--json] [DIR...]\n"
        "       tljvdemo show FILE [--type MIME] [--size WxH] [--dir DIR]... [--arg NAME=VALUE]...\n"
        "                          [--chunk BYTES] [--delay MS] [--click X,Y[@MS]]...\n"
        "                          [--shot OUT.png|OUT.bmp|OUT.gif] [--frames N [--every MS]] [--wait MS]\n"
        "                          [--trace OUT] [--limit SECONDS] [--sound OUT.wav]\n"
        "       tljvdemo survey [DIR...] --samples FOLDER --out REPORT_DIR [--size WxH] [--limit SECONDS]\n"
        "                       [--json] [--trace]\n"
        "       tljvdemo --help\n"
        "\n"
        "list   prints the plug-in modules of the directories as the library registers them: each\n"
        "       module's path, product name, description and version, and each MIME type it declares\n"
        "       with its file extensions and open-dialog text; where several modules declare a type, each\n"
        "       of them is marked \"(picked: N modules declare it)\" or \"(not picked: ...)\", picked\n"
        "       being the module that the library answers for the type. A FileExtents or FileOpenName\n"
        "       list with more or fewer groups than the module has types is named (\"mismatch: ...\").\n"
        "       A folder that cannot be read (exit status 1; the others are still listed) and a np*.dll\n"
        "       that the library skips (no sound version resource, no MIMEType) are named on the error\n"
        "       stream. Without DIR: the browser's plug-in directory (when the registry names one), then\n"
        "       the folder of this program.\n"
        "  --json           the same as one JSON document; \"picked\" on every type\n"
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
        "  --type MIME      the type of FILE (default: the first type that the plug-ins declare for its\n"
        "                   extension, in the order the library registers them; else the host's own\n"
        "                   table: .txt text/plain, .bmp image/bmp, .html text/html, .gif, .jpg, .png,\n"
        "                   .wav, .mid, .pdf); the line \"type: ...\" says which and why\n"
        "  --size WxH       the size of the plug-in's window and of every picture, exactly (default\n"
        "                   400x300); at most what the screen shows whole, which a refusal names\n"
        "  --dir DIR        a directory to look for plug-ins in, repeatable (default as for list)\n"
        "  --arg NAME=VALUE a further embed argument, repeatable (the sample text plug-in fetches the file\n"
        "                   named by \"more\" and asks for the page named by \"link\" in a new window)\n"
        "  --chunk BYTES    deliver at most BYTES per write (default: as many as the plug-in takes)\n"
        "  --delay MS       run the message loop for MS between writes, as a network would\n"
        "  --click X,Y[@MS] put the pointer on X,Y of the plug-in's window and press and release the left\n"
        "                   button there, MS after the stream was delivered (default 0), repeatable\n"
        "  --shot OUT.png   save the window's picture as a PNG (OUT.bmp: a 24-bit bitmap, OUT.gif: a\n"
        "                   GIF) and print where it went\n"
        "  --frames N       save N pictures instead of one, OUT-001.png ..., listed on the last line;\n"
        "                   with OUT.gif one animated GIF of N frames that repeats without end\n"
        "  --every MS       the time between frames (default 200)\n"
        "  --wait MS        how long to show the window before the (first) picture (default 500)\n"
        "  --trace OUT      write every call between the Java side, the library and the plug-in to OUT\n"
        "                   (\"-\": the standard output), the plug-in's through the proxy nptrace.dll\n"
        "  --limit SECONDS  end the run when one step (a library call, a picture, a click, the\n"
        "                   teardown) has not ended within it, naming the plug-in call that runs\n"
        "                   (default 30; 0: no limit)\n"
        "  --sound OUT.wav  record what the plug-in (and its DLLs) hand to the wave-out device: OUT.wav\n"
        "                   holds it as written, OUT.png a waveform picture of --size; the line\n"
        "                   \"sound: ...\" gives its length, format and peak, or \"sound: none played\"\n"
        "\n"
        "Exit status: 0 when every step succeeded, 1 when a step failed (one line on the error stream\n"
        "says which; for a plug-in that fails to load, at which step and what it answered), 2 for a\n"
        "command line that cannot be used, 3 when the plug-in crashed (\"the plug-in crashed in CALL:\n"
        "CODE (NAME ...) at MODULE+0xOFFSET\", and \"; MODULE quarantined\" where the library contained\n"
        "the fault), 4 when a call did not return within --limit (\"the plug-in did not return from\n"
        "CALL within N s\").\n"
        "\n"
        "survey shows every sample file of FOLDER with every module of the directories (as for list)\n"
        "       that declares its extension for a type, each run a show in a process of its own with\n"
        "       the module's folder first, its picture and its sound; prints one row per module, type\n"
        "       and sample (a type without a sample and a module that registration skips get one row\n"
        "       each), then \"N runs: A drew, B played sound, C started without drawing, D refused,\n"
        "       E crashed, F hung\", and writes REPORT_DIR\\index.html with every run's pictures beside it.\n"
        "       Exit status 0 when every run ended, whatever its outcome; 1 when the survey could not run,\n"
        "       2 for a command line that cannot be used.\n"
        "  --size WxH       the size of every run's window and pictures (default 400x300)\n"
        "  --limit SECONDS  how long a call of the plug-in may take (default 30); a run that takes\n"
        "                   10 s longer than that is ended and counted as hung\n"
        "  --json           the rows and the counts as one JSON document instead of the table\n"
        "  --trace          a trace of every run beside its pictures, linked from the page");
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
    if (strcmp(command, "survey") == 0)
        return runSurvey(argc - 2, argv + 2);
    printError(std::string("unknown command ") + command + " (see --help)");
    return EXIT_USAGE;
}
