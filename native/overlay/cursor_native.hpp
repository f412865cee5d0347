// The system cursor's visibility, asked for from any thread: each call hands
// its work to the main queue and returns at once. Hiding and showing follow
// the window server's count (two hides need two shows).
//
// Native layer: calls the stand-in.
#pragma once

extern "C" {

void MivoHideSystemCursor();
void MivoShowSystemCursor();
// Shows and at once hides again, so that a cursor the system brought back
// (after an application switch) disappears again.
void MivoRehideSystemCursor();

}  // extern "C"
