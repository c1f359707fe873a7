// tabrix-fwgen: writes a table firmware image as Intel HEX text. Without options it writes the
// built-in image (src/resources/FW_Tx.txf); the options make the variants that tests need.
#include "sim/image/FirmwareImage.h"
#include "utilities/CommandLineParser.h"
#include "utilities/VersionText.h"

#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;

namespace {

using Kalder::Utilities::CommandLineParser;

CommandLineParser makeParser()
{
    CommandLineParser parser;
    parser.setDescription("Writes a deterministic firmware image as Intel HEX; defaults give the built-in image\n"
                          "(version 1.07, print 3, sectors 4-13).");
    parser.addOption({{"h", "help"}, "Shows this help.", ""});
    parser.addOption({{"version"}, "Firmware version of the image.", "M.NN"});
    parser.addOption({{"print"}, "Print version of the image.", "N"});
    parser.addOption({{"sectors"}, "The flash sectors the image fills (one sector: FIRST).", "FIRST-LAST"});
    parser.addOption({{"seed"}, "Seed of the image's contents.", "N"});
    parser.addOption(
        {{"defect"}, "The fault the image carries: none, magic, header-crc, image-crc or length.", "KIND"});
    parser.addOption({{"o"}, "Writes the image to FILE instead of the standard output.", "FILE"});
    return parser;
}

} // namespace

int main(int argc, char** argv)
{
    CommandLineParser parser = makeParser();
    Sim::ImageRecipe recipe;
    std::string output;
    const std::map<std::string, Sim::ImageRecipe::Defect> defects = {
        {"none", Sim::ImageRecipe::Defect::None},
        {"magic", Sim::ImageRecipe::Defect::Magic},
        {"header-crc", Sim::ImageRecipe::Defect::HeaderCrc},
        {"image-crc", Sim::ImageRecipe::Defect::ImageCrc},
        {"length", Sim::ImageRecipe::Defect::Length}};
    try {
        if (!parser.parseOptionsOnly("tabrix-fwgen", argc, argv)) {
            std::cerr << parser.helpText();
            return 0;
        }
        for (const auto& [option, value] : parser.givenOptions()) {
            if (option == "version") {
                recipe.firmwareVersion = Kalder::Utilities::VersionText::require(value);
            } else if (option == "print") {
                recipe.printVersion = boost::numeric_cast<std::uint8_t>(boost::lexical_cast<unsigned>(value));
            } else if (option == "sectors") {
                const auto dash = value.find('-');
                const unsigned first = boost::lexical_cast<unsigned>(value.substr(0, dash));
                const unsigned last =
                    dash == std::string::npos ? first : boost::lexical_cast<unsigned>(value.substr(dash + 1));
                recipe.start = first * 0x2000;
                recipe.end = (last + 1) * 0x2000;
            } else if (option == "seed") {
                recipe.seed = boost::lexical_cast<std::uint32_t>(value);
            } else if (option == "defect") {
                const auto it = defects.find(value);
                if (it == defects.end())
                    throw std::invalid_argument("unknown defect " + value);
                recipe.defect = it->second;
            } else if (option == "o") {
                output = value;
            }
        }
        const std::string text = Sim::firmwareText(recipe);
        if (output.empty()) {
            std::cout << text;
        } else {
            std::ofstream file(output, std::ios::binary);
            file << text;
            if (!file)
                throw std::runtime_error("cannot write " + output);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tabrix-fwgen: " << e.what() << "\n";
        std::cerr << parser.helpText();
        return 2;
    }
}
