#pragma once

// Maps the Windows faces the window asks for ("MS Shell Dlg", "黑体", "微软雅黑", "宋体",
// "Courier New") to installed fonts by name, so the window looks the same under any locale
// (left to the locale, fontconfig may pick Japanese glyph forms for Chinese text).
void InstallFontSubstitutions();
