/*
 * Builds a read-only firmware image. The constructor parses the text into a FlashMemoryMap, keeps
 * one filled flag per sector, then applies the content rules to those flags; filledCount counts
 * them.
 */
#include "firmware/CheckedFirmware.h"

#include "utilities/TabrixException.h"

#include <algorithm>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

CheckedFirmware::CheckedFirmware() : mFilled(mMap.sectorCount(), false) {}

CheckedFirmware::CheckedFirmware(const std::string& text) : mTextSize(text.size())
{
    mMap.loadText(text);
    mFilled.assign(mMap.sectorCount(), false);
    for (std::uint16_t n = 0; n < mFilled.size(); ++n)
        mFilled[n] = mMap.hasSector(n);

    // These checks run only after parsing, so a refused text has already passed the parser's and
    // the map's own checks.
    if (mFilled[0])
        throw TabrixException(kErrContent, "Firmware contains sector 0.");
    if (mFilled[2] || mFilled[3])
        throw TabrixException(kErrContent, "Firmware contains configuration sectors.");
    if (mFilled.size() >= 16)
        throw TabrixException(kErrContent, "Firmware contains too much sectors.");
}

std::size_t CheckedFirmware::filledCount() const
{
    return static_cast<std::size_t>(std::count(mFilled.begin(), mFilled.end(), true));
}

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
