/*
 * Turns the commands' notices and errors into console lines. Two known notices get an English
 * gloss, and a refusal from a picture limit gets the option that raises that limit. A batch line's
 * message also loses a leading copy of the file's path. Each function works on its string
 * arguments alone.
 */
#include "app/cli/cli_messages.h"

#include "app/common/unit1.h"
#include "platform/base/streams.h"

namespace app {

std::string NoticeForConsole(const std::string& notice) {
    if (notice == kMsgLoadFirst) return notice + " (load an image first)";
    if (notice == kMsgReloadAfterMerge) return notice + " (if you did an image merge before, load the photo once)";
    return notice;
}

std::string ErrorForConsole(const std::string& message) {
    // The texts of the picture limits' refusals (platform/pictures/graphics.cpp).
    struct Limit {
        const char* text;
        const char* option;
    };
    static constexpr Limit kLimits[] = {{"Image is too large (", "--max-pixels"},
                                        {"Image needs too much memory (", "--max-memory"}};
    // A refusal that names its option already (the streamed path's) stays.
    if (message.find("--max-") != std::string::npos) return message;
    // Only the first limit text found is used. A message that already names a --max- option
    // returned earlier, so the hint is never added twice.
    for (const Limit& limit : kLimits) {
        if (message.find(limit.text) == std::string::npos) continue;
        std::string text = message;
        // A trailing period is dropped so the hint continues the sentence: "Image is too large
        // (...)." becomes "Image is too large (...); --max-pixels raises the limit (0: none)".
        if (!text.empty() && text.back() == '.') text.pop_back();
        return text + "; " + limit.option + " raises the limit (0: none)";
    }
    return message;
}

std::string WithoutFilePrefix(const std::string& message, const std::string& file) {
    // Both the name as given and its expanded form are tried, since the message may carry either.
    // An empty name is passed over, so a bare ": " at the start is never taken for a path.
    for (const std::string& name : {file, platform::ExpandFileName(file)}) {
        const std::string prefix = name + ": ";
        if (!name.empty() && message.rfind(prefix, 0) == 0) return message.substr(prefix.size());
    }
    return message;
}

}  // namespace app
