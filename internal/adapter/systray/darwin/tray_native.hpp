// The native main loop and the status-bar menu. The process's main thread
// runs the application loop for the whole life of the process, as an
// accessory application (no Dock icon, no menu bar of its own), with a
// status-bar item or, headless, without one. Menu items are addressed by
// integer tags, the item ids of the tray backend; tag 0 stands for the
// top-level menu where a parent is asked for.
//
// Every menu function may be called from any thread and never waits: on the
// main thread it works at once, elsewhere it hands its work to the main
// queue, so work asked by one task runs in the order asked. MivoSetIcon and
// MivoSetTitle always go through the main queue. A tag no item has, and
// every status-item operation while headless, change nothing. Titles that
// are not valid UTF-8 become empty.
//
// Native layer: the only code of the tray that calls the stand-in. It calls
// back into the tray backend through the three systray_* entry points.
#pragma once

#include <cstdint>

extern "C" {

// Run the loop until MivoQuit; the ready callback runs on the main thread
// as part of the launch, once the status item (not headless) exists.
void MivoNativeLoop();
void MivoNativeLoopHeadless();
// Delivers the exit callback (at most once per process), stops the loop and
// returns at once; any thread.
void MivoQuit();
// Runs work(data) while the main queue is served, and returns once it has
// returned. While the loop runs and the caller is not the main thread, the
// loop serves the queue and work runs on the calling thread. Otherwise (the
// main thread once the loop has returned: the daemon's clean-up) work runs
// on a thread of its own while the calling thread serves the queue as the
// loop did, and what work queued before returning has run too. Without a
// thread to give, work runs on the calling thread.
void MivoServeMainQueueWhile(void (*work)(void*), void* data);

void MivoSetIcon(const void* png, std::int32_t length, std::uint8_t template_image);
void MivoSetTitle(const char* title);
void MivoAddMenuItem(std::int32_t tag, const char* title, std::int16_t disabled, std::int16_t checked);
// Appends under the parent's submenu (made on first use); nothing when the
// parent is unknown.
void MivoAddSubMenuItem(std::int32_t parent, std::int32_t tag, const char* title, std::int16_t disabled,
                        std::int16_t checked);
void MivoAddSeparator(std::int32_t parent);
void MivoHideMenuItem(std::int32_t tag);
void MivoShowMenuItem(std::int32_t tag);
void MivoSetItemChecked(std::int32_t tag, std::int16_t checked);
void MivoSetItemDisabled(std::int32_t tag, std::int16_t disabled);
void MivoSetItemTitle(std::int32_t tag, const char* title);

// Exported by the tray backend, called on the main thread.
void systray_on_ready();
void systray_on_exit();
void systray_menu_item_selected(std::int32_t tag);

// Tests only: forgets the headless flag, the status item and the delivered
// exit callback, as in a fresh process.
void MivoResetNativeLoopForTesting();

}  // extern "C"
