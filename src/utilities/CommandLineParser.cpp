/*
 * Turns a list of argument strings into option values, positional arguments and an error text, and
 * builds the help text from the same option and positional lists. Options and positionals are
 * registered first. parse then resets every per-run member and walks the arguments once, and
 * isSet, value, givenOptions and helpText read what it left. find is the one lookup from a name to
 * an option's index, and both parsing and the queries use it. The help lays each entry out in two
 * columns through wrapped.
 */
#include "utilities/CommandLineParser.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Kalder::Utilities {

namespace {

// Casts to unsigned char first, since std::isspace on a negative char other than EOF is undefined.
bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The description in lines beside the names' column, broken at blanks: names, then the text.
std::string wrapped(const std::string& names, std::size_t nameWidth, const std::string& description)
{
    const std::string indentation = "  ";
    // Position in names of the next slice that nextNames hands out; names wider than the column
    // spill onto following lines, nameWidth characters at a time.
    std::size_t nameIndex = 0;
    const auto nextNames = [&] {
        std::string section = names.substr(std::min(nameIndex, names.size()), nameWidth);
        nameIndex += section.size();
        return section;
    };
    // Pads a slice to the column width so the descriptions start in one column; a longer text is
    // kept as it is.
    const auto padded = [&](std::string text) {
        text.resize(std::max(text.size(), nameWidth), ' ');
        return text;
    };

    std::string text;
    // Width left for the description on a 79-column line after the indentation, the names column
    // and one blank; a nameWidth of 20 leaves 56.
    const long max = 79 - static_cast<long>(indentation.size() + nameWidth + 1);
    const long length = static_cast<long>(description.size());
    long lineStart = 0;
    long lastBreakable = -1;
    long x = 0;
    for (long i = 0; i < length; ++i) {
        ++x;
        const char c = description[static_cast<std::size_t>(i)];
        if (isSpace(c))
            lastBreakable = i;
        long breakAt = -1;
        long nextLineStart = -1;
        // Past the width with a blank seen on this line, the line breaks at that blank and the
        // blank is dropped. With no blank seen, the line is cut hard at the character where the
        // count reaches max. The last character ends the final line, and an embedded newline ends
        // a line early without being copied.
        if (x > max && lastBreakable != -1) {
            breakAt = lastBreakable;
            nextLineStart = lastBreakable + 1;
        } else if ((x > max - 1 && lastBreakable == -1) || i == length - 1) {
            breakAt = i + 1;
            nextLineStart = breakAt;
        } else if (c == '\n') {
            breakAt = i;
            nextLineStart = i + 1;
        }
        if (breakAt != -1) {
            // Each output line takes the next slice of names, or blank padding once the names are
            // used up.
            text += indentation + padded(nextNames()) + ' ';
            text +=
                description.substr(static_cast<std::size_t>(lineStart), static_cast<std::size_t>(breakAt - lineStart));
            text += '\n';
            x = 0;
            lastBreakable = -1;
            lineStart = nextLineStart;
            // A single blank at the new line's start is skipped so the line does not begin with
            // it.
            if (lineStart < length && isSpace(description[static_cast<std::size_t>(lineStart)]))
                ++lineStart;
            i = lineStart;
        }
    }
    // Names left over after the description go on lines of their own without padding; with an
    // empty description the loop above never runs, so all the names come out here.
    while (nameIndex < names.size())
        text += indentation + nextNames() + '\n';
    return text;
}

} // namespace

void CommandLineParser::addPositional(std::string name, std::string description, std::string syntax)
{
    mPositionals.push_back({std::move(name), std::move(description), std::move(syntax)});
}

// Linear search over each option's names. When two options share a name, the first one added wins.
int CommandLineParser::find(std::string_view name) const
{
    for (std::size_t i = 0; i < mOptions.size(); ++i)
        if (std::find(mOptions[i].names.begin(), mOptions[i].names.end(), name) != mOptions[i].names.end())
            return static_cast<int>(i);
    return -1;
}

bool CommandLineParser::parseOptionsOnly(const std::string& programName, int argc, const char* const* argv)
{
    // programName stands in for argv[0], so helpText's usage line names the program rather than
    // the path it was started by.
    std::vector<std::string> arguments{programName};
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    if (!parse(arguments))
        throw std::invalid_argument(mError);
    // Checked before positionals, so "--help extra" returns false instead of throwing; isSet is
    // false here when no option is named help.
    if (isSet("help"))
        return false;
    if (!mPositional.empty())
        throw std::invalid_argument("unexpected argument " + mPositional.front());
    return true;
}

bool CommandLineParser::parse(const std::vector<std::string>& arguments)
{
    // Every result member is reset, so one parser can read several command lines; mValues gets one
    // empty list per option registered so far.
    mProgram = arguments.empty() ? std::string() : arguments.front();
    mError.clear();
    mUnknown.clear();
    mValues.assign(mOptions.size(), {});
    mPositional.clear();
    mGiven.clear();
    // Records one use: the option's first name and the value go into mGiven, and the value goes
    // into mValues. A flag gets an empty string, so repeated flags still count.
    const auto give = [this](int option, std::string value) {
        mGiven.push_back({mOptions[static_cast<std::size_t>(option)].names.front(), value});
        mValues[static_cast<std::size_t>(option)].push_back(std::move(value));
    };

    bool failed = false;
    bool optionsEnded = false;
    for (std::size_t a = 1; a < arguments.size(); ++a) {
        const std::string& argument = arguments[a];
        // After "--", and for an empty argument or a lone "-", the argument is positional.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            mPositional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument.rfind("--", 0) == 0) {
            const auto equals = argument.find('=');
            // The name ends at the first '=': "--out=a=b" gives name "out" and value "a=b".
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const int option = find(name);
            // An unknown name fails the parse, but reading goes on so that every unknown option
            // can be named in one message.
            if (option < 0) {
                mUnknown.push_back(name);
                failed = true;
                continue;
            }
            if (mOptions[static_cast<std::size_t>(option)].valueName.empty()) {
                // A flag given "=value" is an error, yet the flag still counts as given.
                if (equals != std::string::npos) {
                    mError = "Unexpected value after '" + argument.substr(0, equals) + "'.";
                    failed = true;
                }
                give(option, {});
            } else if (equals != std::string::npos) {
                give(option, argument.substr(equals + 1));
            } else if (a + 1 < arguments.size()) {
                // The next argument is the value even when it starts with '-': "--out -x" gives
                // out the value "-x".
                give(option, arguments[++a]);
            } else {
                mError = "Missing value after '" + argument + "'.";
                failed = true;
            }
            continue;
        }
        // Short options, compacted: "-yh"; an option with a value takes the rest or the next argument.
        for (std::size_t pos = 1; pos < argument.size(); ++pos) {
            // Each letter is looked up alone. "-yo file" sets flag y, then option o takes "file";
            // "-ofile" gives o the value "file" directly.
            const std::string name(1, argument[pos]);
            const int option = find(name);
            if (option < 0) {
                mUnknown.push_back(name);
                failed = true;
                continue;
            }
            if (mOptions[static_cast<std::size_t>(option)].valueName.empty()) {
                give(option, {});
                continue;
            }
            if (pos + 1 < argument.size()) {
                give(option, argument.substr(pos + 1));
            } else if (a + 1 < arguments.size()) {
                give(option, arguments[++a]);
            } else {
                mError = "Missing value after '" + argument + "'.";
                failed = true;
            }
            // A value-taking letter uses up the rest of the argument, so the letters after it are
            // never read as options.
            break;
        }
    }
    // The unknown-option message is used only when no value error was written, and a later missing
    // value overwrites an earlier one.
    if (mError.empty() && mUnknown.size() == 1) {
        mError = "Unknown option '" + mUnknown.front() + "'.";
    } else if (mError.empty() && mUnknown.size() > 1) {
        mError = "Unknown options: ";
        for (std::size_t i = 0; i < mUnknown.size(); ++i)
            mError += (i == 0 ? "" : ", ") + mUnknown[i];
        mError += '.';
    }
    return !failed;
}

bool CommandLineParser::isSet(std::string_view name) const
{
    // mValues is filled only by parse, so before parsing, or for an option added after it, this
    // gives false rather than an index out of range.
    const int option = find(name);
    return option >= 0 && static_cast<std::size_t>(option) < mValues.size()
           && !mValues[static_cast<std::size_t>(option)].empty();
}

bool CommandLineParser::takesValue(std::string_view name) const
{
    const int option = find(name);
    return option >= 0 && !mOptions[static_cast<std::size_t>(option)].valueName.empty();
}

// The last of repeated values wins: "--out a --out b" gives "b". A flag gives an empty string.
std::string CommandLineParser::value(std::string_view name) const
{
    if (!isSet(name))
        return {};
    return mValues[static_cast<std::size_t>(find(name))].back();
}

std::string CommandLineParser::helpText() const
{
    // mProgram comes from the last parse, so before any parse the usage line starts with no
    // program name.
    std::string usage = mProgram;
    if (!mOptions.empty())
        usage += " [options]";
    for (const Positional& positional : mPositionals)
        usage += ' ' + positional.syntax;
    std::string text = "Usage: " + usage + '\n';
    if (!mDescription.empty())
        text += mDescription + '\n';
    text += '\n';
    if (!mOptions.empty())
        text += "Options:\n";

    std::vector<std::string> names;
    std::size_t longest = 0;
    for (const Option& option : mOptions) {
        std::string line;
        for (const std::string& name : option.names)
            line += (line.empty() ? "" : ", ") + std::string(name.size() == 1 ? "-" : "--") + name;
        if (!option.valueName.empty())
            line += " <" + option.valueName + '>';
        longest = std::max(longest, line.size());
        names.push_back(std::move(line));
    }
    for (const Positional& positional : mPositionals)
        longest = std::max(longest, positional.name.size());
    // Leaves one blank column after the longest name, capped at 50 so that long entries wrap
    // instead of squeezing the descriptions; a longest entry of 18 characters gives 19.
    const std::size_t nameWidth = std::min<std::size_t>(50, longest + 1);

    for (std::size_t i = 0; i < mOptions.size(); ++i)
        text += wrapped(names[i], nameWidth, mOptions[i].description);
    if (!mPositionals.empty()) {
        if (!mOptions.empty())
            text += '\n';
        text += "Arguments:\n";
        for (const Positional& positional : mPositionals)
            text += wrapped(positional.name, nameWidth, positional.description);
    }
    return text;
}

} // namespace Kalder::Utilities
