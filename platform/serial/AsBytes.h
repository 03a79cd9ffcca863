#pragma once
// Qt byte arrays as the unsigned bytes protocol/ and device/ take, and back. The bytes are not
// copied on the way in; a view lives no longer than the array it was taken from.

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline std::span<const std::uint8_t> AsBytes(QByteArrayView bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size())};
}

inline QByteArray ToByteArray(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace platform
