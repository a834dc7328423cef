#pragma once
// The stand-in for the end of the user's session: when the process is asked to
// terminate (SIGTERM, SIGHUP, SIGINT) the application's event loop ends, so
// the program ends the way it does when its main window closes (its log gets
// its END banner).

// Call once the application object exists; the handlers stay for the process.
void QuitOnTerminationSignals();
