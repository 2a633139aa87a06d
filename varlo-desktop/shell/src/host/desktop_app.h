// desktop_app.h — the desktop application's entry: one GTK application (single instance: a
// second launch hands its files to the first and ends), one window, the start-up step, the
// open-file requests and the restart.
//
//   varlo-desktop [-- FILE...]
// Test switches (tests only):
//   --automation            let WebKitWebDriver drive the window; the instance is not unique
//   --dialog-answers FILE   answer native dialogs from FILE (one answer a line, as
//                           varlo-cli --dialog takes them) instead of showing them
//   --instance-id ID        run under another application id (its own single instance)
//   --test-bridge           add the command "test_echo" {value} (asynchronous: emits
//                           "test-echo" with the value, then answers it) and write every page
//                           call with its answer to standard error ("bridge NAME ANSWER")
#pragma once

namespace varlo::shell::host {

// Runs the application; answers the process's exit status. After a restart request the
// process is replaced by a new start of the executable recorded when this one began.
int run(int argc, char** argv);

}  // namespace varlo::shell::host
