// The native half of the app watcher: it observes application launches,
// terminations, activations and deactivations, Space changes and screen
// changes, and hands them to the application's entry points (exports.hpp).
//
// - Launch, termination and deactivation reach the application through the
//   main queue; an activation at once when it arrives on the main thread.
// - An activation of the application activated last (also after this
//   process was active in between) and activations of this process are not
//   delivered.
// - A burst of screen and Space changes gives one screen-change event, 500 ms
//   after its last change (debounced on the serial queue "com.mivo.debounce";
//   the timer fires on a utility-priority queue and the event leaves from the
//   debounce queue, where a later change or Stop takes the wait away).
// - An application without a name or bundle identifier is reported as
//   "Unknown" and "unknown.bundle".
//
// Start and stop are serialised on the queue "com.mivo.appwatcher"; starting
// twice keeps one observer, stopping drops a pending screen-change event: no
// screen-change event follows the return of MivoStopAppWatcher, also when a
// change arrives while it stops.
// Any thread.
//
// Native layer: calls the stand-in.
#pragma once

extern "C" {

void MivoStartAppWatcher();
void MivoStopAppWatcher();

// Tests only: stops the watcher and forgets the application activated last.
void MivoResetAppWatcherForTesting();

}  // extern "C"
