#pragma once

// Lets `quorvel --export ...` run where there is no display (a script on a
// server, a job started by cron): before the application object is made,
// an export with no display to be had is given Qt's offscreen platform. A
// platform chosen by the user (QT_QPA_PLATFORM, -platform) is left alone,
// and so is every start that is not an export. Windows always has its
// desktop; there it does nothing.
void PrepareHeadlessExport(int argc, char** argv);
