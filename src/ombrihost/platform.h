// What the program entry and the desktop launcher need from the platform.
#pragma once

#include <string>

#include "base/error.h"

namespace ombrihost {

// Whether the service control manager started this process. Fails closed:
// any doubt answers no.
bool IsWindowsService();
// Attaches to the parent's console, if any, and sends standard output,
// standard error and the log there. Every failure is silent.
void AttachParentConsole();

// Opens the URL in the user's default browser.
base::Status openBrowser(const std::string& url);
// Shows an error to the user and returns once it has been seen: a message
// box on Windows, standard error elsewhere.
void showError(const std::string& text);
// What the launcher tells a user whose service could not be installed or
// started: how to run the program with the rights it needs.
std::string adminAdvice();

}  // namespace ombrihost
