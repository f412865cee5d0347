// Mission Control detection. The system sends no notification when Mission
// Control opens or closes, so the Dock is asked through the accessibility
// API: Mission Control counts as showing while one of the Dock's children
// carries the identifier "mc". The answer is cached, refreshed when the
// active Space changes, when applications are activated or deactivated, and
// once a second while detection is on; a change found by a refresh or a
// poll reaches the application's handleMissionControlActivated or
// handleMissionControlDeactivated on the main queue.
//
// The first use while detection is on sets up, once per process, the serial
// queue "com.mivo.missioncontrol.detection", the Space observer and the
// poll timer, and records the state found then without notifying it. Every
// message to the Dock is bounded by a 0.25 s messaging time-out; a Dock that
// cannot answer leaves the stored state as it was. Any thread.
//
// Native layer: calls the stand-in.
#pragma once

extern "C" {

// Switches detection on or off. Switching on the first time sets up and
// refreshes; later, on and off only let the polls run or stop them.
void MivoSetDetectMissionControlEnabled(bool enabled);
// On: refreshes soon on the detection queue, notifying a change. Off: the
// state becomes false, without a notification.
void MivoUpdateMissionControlState();
// The stored state, detected anew on the calling thread when it is older
// than 0.5 s (a change found here is stored but not notified).
bool MivoIsMissionControlActive();

// Tests only: stops the poll timer and the Space observer and forgets the
// set-up and the state, as in a fresh process. Call it once the queues are
// idle.
void MivoResetMissionControlDetectionForTesting();

}  // extern "C"
