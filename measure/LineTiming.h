#pragma once
// The measurement window's sources time the line and stamp samples as the port session does
// (traffic/Stamp.h, traffic/LineTiming.h).

#include "traffic/LineTiming.h"

namespace measure {

using traffic::Stamp;
using traffic::Now;
using traffic::kNsPerMs;
using traffic::kReplyMarginMs;
using traffic::kScanMarginMs;
using traffic::CharacterTimeMs;
using traffic::LineTimeMs;
using traffic::ReplyWaitMs;
using traffic::FrameGapNs;
using traffic::MsUntil;
using traffic::DefaultLine;

}  // namespace measure
