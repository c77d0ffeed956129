#pragma once

// The system log: messages tagged with a subsystem and a category, at a level.
//
// Messages go to standard error as one line each ("subsystem[category] level: text").
// Debug and info messages are dropped unless DK_LOG_LEVEL names them ("debug" or
// "info"); the others always pass. A process may install a sink instead of standard
// error (tests use it to see what was logged).

#include <DKFoundation/DKFoundationExport.h>

#include <functional>
#include <string>
#include <string_view>

enum class DKLogLevel { debug, info, standard, error, fault };

class DK_FOUNDATION_EXPORT DKLog {
public:
    DKLog(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled(DKLogLevel level) const;
    void log(DKLogLevel level, std::string_view message) const;

    // Where every log's accepted messages go; none restores standard error.
    using Sink = std::function<void(const DKLog& log, DKLogLevel level, std::string_view message)>;
    static void setSink(Sink sink);

private:
    std::string subsystem_;
    std::string category_;
};

// The word a level prints as.
DK_FOUNDATION_EXPORT std::string_view DKLogLevelName(DKLogLevel level);
