/*
 * Gives the app its two backend operations and sorts each outcome into a success or an error
 * callback. Both go through begin, which traces the call and returns the completion that the
 * client runs later. That completion uses tracer_, which is declared before client_ and therefore
 * outlives it.
 */
#include "app/backend/networklib.h"

namespace lark {

namespace {

// Only a present result that is not false counts; an empty answer is a failure without text.
bool isSuccess(const backend::ResponseRecord& r) {
    if (r.error || !r.result || r.result->is_null()) return false;
    // Only the boolean false fails here; 0, "" and {} count as success.
    return !(r.result->is_boolean() && !r.result->get<bool>());
}

}  // namespace

NetworkLib::NetworkLib(Settings settings, rt::Http& http, rt::Scheduler& scheduler,
                       std::ostream* traceOut)
    : tracer_(TracerSettings{"networkLib", false}, traceOut), client_(http, scheduler) {
    tracer_.trace({"Init()"});
    // The return value is not needed: if setup fails, each later call reaches onError with the
    // client's "Backend not configured".
    client_.initialize(
        {std::move(settings.serverId), std::move(settings.apiKey), std::move(settings.appName)});
}

backend::Client::Done NetworkLib::begin(std::string traced, OnSuccess onSuccess, OnError onError) {
    tracer_.trace({traced});
    return [this, traced = std::move(traced), onSuccess = std::move(onSuccess),
            onError = std::move(onError)](const backend::ResponseRecord& r) {
        const bool ok = isSuccess(r);
        tracer_.trace({traced, ok ? "Success" : "Error"});
        if (ok) {
            if (onSuccess) onSuccess(*r.result);
        } else if (onError) {
            onError(r.error);
        }
    };
}

void NetworkLib::getObjects(ObjectsQuery request) {
    // Only the callbacks are moved out, so table and query stay intact whichever argument is
    // evaluated first.
    client_.getObjects(request.table, request.query,
                       begin("getObjects (" + request.table + ")", std::move(request.onSuccess),
                             std::move(request.onError)));
}

void NetworkLib::executeCloudCodeFunc(CloudCodeCall request) {
    client_.callFunction(request.name, request.params,
                         begin("executeCloudCodeFunc (" + request.name + ")",
                               std::move(request.onSuccess), std::move(request.onError)));
}

}  // namespace lark
