// How errors and notices reach the user: the interface the commands talk
// through, the text the error display shows for an exception, and the
// application's title.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace app {

// The commands' only way to talk to the user. The window shows modal message
// boxes; photostamp-cli prints lines; tests record the calls.
class TUserInterface {
public:
    virtual ~TUserInterface() = default;
    // A notice: OK button, no icon. Returns when the user has closed it.
    virtual void ShowNotice(const std::string& text) = 0;
    // An error from the error display: OK button, error icon.
    virtual void ShowError(const std::string& text) = 0;
    // A warning that stops nothing (photostamp-cli's photo options): by
    // default a line "warning: TEXT" on standard error.
    virtual void ShowWarning(const std::string& text);
};

// Appends "." when the message is not empty and its last character sorts
// after the full stop (letters, digits, Hangul). UTF-8 aware: the last
// character is the last code point, not the last byte.
std::string WithFullStop(const std::string& message);

// What the error display shows for an escaping exception, or nothing for the
// silent abort. Our exception classes give their message; any other standard
// exception its what(); anything else an empty message.
std::optional<std::string> ErrorDisplayText(std::exception_ptr error);

// The program file's name without its folder and without everything from its
// first full stop on, all but its first character in lower case.
std::string ApplicationTitle(const std::string& program_path);

}  // namespace app
