// A program's command line: options (flags and options with a value), positional arguments and
// the help text. Reads arguments and writes help as the desktop toolkit's parser does, so that the
// programs' usage, help and messages look alike with or without it: "--name value", "--name=value",
// compacted short options ("-yh"), options anywhere, "--" ending them. Not thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Kalder::Utilities {

class CommandLineParser {
public:
    struct Option {
        /// One-letter names are short options ("-y"), longer ones long options ("--yes").
        std::vector<std::string> names;
        std::string description;
        /// Empty for a flag; otherwise the option takes a value, shown as <valueName> in the help.
        std::string valueName;
    };

    /// The paragraph under the usage line of the help.
    void setDescription(std::string description) { mDescription = std::move(description); }
    void addOption(Option option) { mOptions.push_back(std::move(option)); }
    /// A positional argument for the help: its name, description and its form on the usage line.
    void addPositional(std::string name, std::string description, std::string syntax);

    /// Reads the arguments, the first being the program as called. False on an unknown option, a
    /// missing value or a value given to a flag; errorText() then says which.
    bool parse(const std::vector<std::string>& arguments);
    const std::string& errorText() const { return mError; }
    /// For a program that takes options only, from main's arguments: reads them with programName
    /// in place of the path it was called by (the help's usage line names the program). False
    /// when --help was given (the caller shows helpText() and ends); throws std::invalid_argument
    /// with errorText(), or with "unexpected argument X" for a positional argument.
    bool parseOptionsOnly(const std::string& programName, int argc, const char* const* argv);

    /// True when any of the option's names was given.
    bool isSet(std::string_view name) const;
    /// Whether the option takes a value (false for a flag and for an unknown name).
    bool takesValue(std::string_view name) const;
    /// The last value given to the option; empty when it was not given.
    std::string value(std::string_view name) const;
    const std::vector<std::string>& positionalArguments() const { return mPositional; }

    /// One option as given: the option's first name and the value (empty for a flag).
    struct Given {
        std::string name;
        std::string value;
        bool operator==(const Given&) const = default;
    };
    /// Every option given, in the order of the command line: for a program whose options mean
    /// something by where they stand (options after an argument hold for it).
    const std::vector<Given>& givenOptions() const { return mGiven; }

    /// "Usage: <program> [options] <syntaxes>", the description, the options and the positional
    /// arguments with their descriptions wrapped to 79 columns.
    std::string helpText() const;

private:
    struct Positional {
        std::string name;
        std::string description;
        std::string syntax;
    };

    /// The index of the option with this name, or -1.
    int find(std::string_view name) const;

    std::string mDescription;
    std::vector<Option> mOptions;
    std::vector<Positional> mPositionals;

    std::string mProgram;
    std::string mError;
    std::vector<std::string> mUnknown;
    std::vector<std::vector<std::string>> mValues; // per option; a flag gets one empty value per use
    std::vector<std::string> mPositional;
    std::vector<Given> mGiven;
};

} // namespace Kalder::Utilities
