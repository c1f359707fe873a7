// The bodies of the fuzz targets, shared by the libFuzzer programs (clang only) and by the
// ordinary test that replays every kept input (seeds and regressions) with any compiler.
// Each returns normally for any input; a broken rule ends the process with std::abort.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TabrixFuzz {

/// Arbitrary text to the firmware reader: records or its own format exception.
void firmwareParser(const std::uint8_t* data, std::size_t size);
/// The line protocol's answer reader on a bridge that delivers the input, on virtual time: the
/// command ends in its answer or in a protocol exception, within a bounded number of USB reads.
void answerReader(const std::uint8_t* data, std::size_t size);
/// SerialUSB's stripping of the bridge's status bytes over transfers cut from the input: reads
/// return no more than asked and exactly the payload bytes, in order.
void serialStatusPackets(const std::uint8_t* data, std::size_t size);
/// The property store's text conversions: a text either converts or is refused; what converts
/// reads back the same through its own text.
void propertyText(const std::uint8_t* data, std::size_t size);

} // namespace TabrixFuzz
