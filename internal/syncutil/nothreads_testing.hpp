// For tests: a scope in which no thread can be started in the process, as
// when memory or the thread limit has run out. Every pthread_create (and so
// every std::thread) fails with EAGAIN for want of a stack until the scope
// ends. Threads that already run are not touched.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace mivo::syncutil {

class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t none;
    pthread_attr_init(&none);
    // More than the whole address space: no stack of this size can be had.
    pthread_attr_setstacksize(&none, std::size_t{1} << 48);
    pthread_setattr_default_np(&none);
    pthread_attr_destroy(&none);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

}  // namespace mivo::syncutil
