// Starts orvaneServer for this run of the application.
#ifndef ORVANE_FRONTEND_SERVER_LAUNCH_H
#define ORVANE_FRONTEND_SERVER_LAUNCH_H

#include <QString>

// The server program: the one beside this executable, else the one on PATH;
// empty when there is neither.
QString findServerProgram();

// Starts the server without arguments and without waiting for it, its output
// discarded; it stops when the window's exit handshake asks it to. False when
// it could not be started (which is not reported: the trees stay empty).
bool launchServer();

#endif
