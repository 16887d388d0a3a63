// The handlers that the service window runs for each request code, one per
// request, each defined beside the operation that sends its record.
#pragma once

struct DestroyRequest;
struct DestroyStreamRequest;
struct InitModuleRequest;
struct NewInstanceRequest;
struct NewStreamRequest;
struct SetWindowRequest;
struct StreamAsFileRequest;
struct UrlNotifyRequest;
struct WriteRequest;
struct WriteReadyRequest;

void handleDestroy(DestroyRequest *request);
void handleDestroyStream(DestroyStreamRequest *request);
void handleInitModule(InitModuleRequest *request);
void handleNewInstance(NewInstanceRequest *request);
void handleNewStream(NewStreamRequest *request);
void handleSetWindow(SetWindowRequest *request);
void handleStreamAsFile(StreamAsFileRequest *request);
void handleUrlNotify(UrlNotifyRequest *request);
void handleWrite(WriteRequest *request);
void handleWriteReady(WriteReadyRequest *request);
