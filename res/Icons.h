#pragma once
// The console's icons, drawn in code: the application icon, the red cross of a closed port and
// the green tick of an open one.

#include <QIcon>
#include <QImage>

namespace res {

inline constexpr int kIconApplication = 128;
inline constexpr int kIconPortClosed = 129;
inline constexpr int kIconPortOpen = 130;

// An empty icon for an unknown ID.
QIcon LoadIcon(int id);
// The icon's image at `size` x `size` pixels.
QImage RenderIcon(int id, int size);

}  // namespace res
