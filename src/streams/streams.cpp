// Placeholder until streams land: every operation fails.
#include "streams/streams.h"
#include "service/request_handlers.h"

int32_t nativeNewStream(JavaHandle *, JavaHandle *, JavaHandle *, JavaHandle *, int32_t, int32_t, int32_t) { return 0; }
int32_t nativeWriteReady(JavaHandle *, JavaHandle *, int32_t) { return 0; }
int32_t nativeWrite(JavaHandle *, JavaHandle *, int32_t stream, JavaHandle *, int32_t, int32_t) { return stream ? -1 : 0; }
int32_t nativeStreamAsFile(JavaHandle *, JavaHandle *, int32_t, JavaHandle *, int32_t) { return 0; }
int32_t nativeDestroyStream(JavaHandle *, JavaHandle *, int32_t, int32_t) { return 0; }
int32_t nativeNotify(JavaHandle *, JavaHandle *, int32_t, JavaHandle *, int32_t) { return 0; }
int32_t nativeStreamStatus(JavaHandle *, JavaHandle *, int32_t) { return 1; }
int32_t nativeGetStreamType(JavaHandle *, JavaHandle *, int32_t) { return 0; }
void handleNewStream(NewStreamRequest *) {}
void handleWriteReady(WriteReadyRequest *) {}
void handleWrite(WriteRequest *) {}
void handleStreamAsFile(StreamAsFileRequest *) {}
void handleDestroyStream(DestroyStreamRequest *) {}
void handleUrlNotify(UrlNotifyRequest *) {}
