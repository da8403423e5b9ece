// Compile-only declarations of the dispatch calls the macOS backend makes
// (the function-pointer variants, which need no blocks), written from the
// public API reference for the Linux checks. Never on a macOS include path.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dispatch_queue_s* dispatch_queue_t;
typedef void (*dispatch_function_t)(void* context);

// In the SDK a macro over the main queue object; called the same way.
dispatch_queue_t dispatch_get_main_queue(void);
void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

#ifdef __cplusplus
}
#endif
