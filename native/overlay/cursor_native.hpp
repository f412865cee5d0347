// The system cursor's visibility, asked for from any thread: each call hands
// its work to the main queue and returns at once, so calls take effect in
// the order made. Hiding and showing follow the window server's count (two
// hides need two shows). The first hide or re-hide of the process also lets
// its window-server connection set the cursor while another application is
// active ("SetsCursorInBackground"), once.
//
// Native layer: calls the stand-in.
#pragma once

extern "C" {

void MivoHideSystemCursor();
void MivoShowSystemCursor();
// Shows and at once hides again, so that a cursor the system brought back
// (after an application switch) disappears again.
void MivoRehideSystemCursor();

// Tests only: forgets that the connection property was set, for a test that
// starts a fresh desktop. Waits for the main queue.
void MivoResetSystemCursorForTesting();

}  // extern "C"
