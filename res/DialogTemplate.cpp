/*
 * Holds the main window's layout as one constant table of control rows and hands it out in two
 * ways. MainDialogTemplate wraps the whole table with the window's own ID, caption, size and font,
 * and FindControl picks out one row by control ID. Each row gives the control's ID, kind, caption,
 * rectangle in dialog units, flags and font role. The table's order is the tab order, and each
 * radio group's rows sit together, led by the row that carries kGroupStart. Both functions return
 * a pointer or a view into the same static table, so what they give stays valid for the whole run
 * and must not be freed.
 */
#include "res/DialogTemplate.h"

#include <array>

#include "res/ControlIds.h"
#include "res/ProductInfo.h"

namespace res {
namespace {

using K = ControlKind;
using F = FontRole;

// Tab order is the order of the rows.
constexpr std::array kControls = {
    ControlTemplate{IDC_PORT_GROUP, K::GroupBox, "端口设置", 6, 6, 78, 84, kNone, F::Label},
    ControlTemplate{IDC_PORT_LABEL, K::Text, "端口号", 12, 22, 22, 8, kNone, F::Label},
    ControlTemplate{IDC_BAUD_LABEL, K::Text, "波特率", 12, 38, 22, 8, kNone, F::Label},
    ControlTemplate{IDC_PARITY_LABEL, K::Text, "校验位", 12, 54, 22, 8, kNone, F::Label},
    ControlTemplate{IDC_PORT, K::ComboBox, "", 36, 20, 42, 60, kSorted | kEditable, F::Label},
    ControlTemplate{IDC_BAUD, K::ComboBox, "", 36, 36, 42, 96, kNone, F::Label},
    ControlTemplate{IDC_PARITY, K::ComboBox, "", 36, 52, 42, 60, kNone, F::Dialog},
    ControlTemplate{IDC_PORT_STATE, K::Icon, "", 12, 69, 20, 20, kNone, F::Dialog},
    ControlTemplate{IDC_OPEN_PORT, K::PushButton, "打开", 36, 70, 42, 16, kNone, F::Button},
    ControlTemplate{IDC_RECEIVE_GROUP, K::GroupBox, "接收区设置", 6, 94, 78, 75, kNone, F::Label},
    ControlTemplate{IDC_LINE_BREAK, K::CheckBox, "接收换行显示", 15, 107, 57, 10, kNone, F::Own},
    ControlTemplate{IDC_HEX_DISPLAY, K::CheckBox, "十六进制显示", 15, 122, 57, 10, kNone, F::Own},
    ControlTemplate{IDC_PAUSE_DISPLAY, K::CheckBox, "暂停接收显示", 15, 137, 57, 10, kNone, F::Own},
    ControlTemplate{IDC_SAVE_DATA, K::ClickableText, "保存数据", 15, 153, 28, 8, kNone, F::Label},
    ControlTemplate{IDC_CLEAR_RECEIVE, K::ClickableText, "清除显示", 48, 153, 28, 8, kNone, F::Label},
    ControlTemplate{IDC_SEND_GROUP, K::GroupBox, "发送区设置", 6, 173, 78, 72, kNone, F::Label},
    ControlTemplate{IDC_HEX_SEND, K::CheckBox, "按十六进制发送", 15, 185, 64, 10, kNone, F::Own},
    ControlTemplate{IDC_CYCLIC_SEND, K::CheckBox, "数据流循环发送", 15, 200, 64, 10, kNone, F::Own},
    ControlTemplate{IDC_INTERVAL_LABEL, K::Text, "发送间隔(ms)", 12, 216, 42, 8, kNone, F::Label},
    ControlTemplate{IDC_INTERVAL, K::Edit, "", 56, 215, 24, 12, kDigitsOnly, F::Dialog},
    ControlTemplate{IDC_LOAD_FILE, K::ClickableText, "文件载入", 15, 230, 28, 8, kNone, F::Label},
    ControlTemplate{IDC_CLEAR_SEND, K::ClickableText, "清空发送", 48, 230, 28, 8, kNone, F::Label},
    ControlTemplate{IDC_DISPLAY_GROUP, K::GroupBox, "接收显示区", 91, 56, 202, 136, kNone, F::Label},
    ControlTemplate{IDC_RECEIVE_BOX, K::Edit, "", 92, 69, 200, 121, kMultiLine | kVScroll | kAutoVScroll | kReceiveView, F::Mono},
    ControlTemplate{IDC_SEND_BOX, K::Edit, "", 91, 203, 152, 42, kMultiLine | kVScroll | kAutoVScroll, F::Mono},
    ControlTemplate{IDC_SEND, K::PushButton, "发送", 248, 204, 45, 40, kNone, F::Button},
    ControlTemplate{IDC_MODE_GROUP, K::GroupBox, "通信接口模式", 91, 6, 202, 44, kNone, F::Label},
    ControlTemplate{IDC_SAMPLE_RATE_GROUP, K::GroupBox, "采样率设置", 302, 6, 56, 120, kNone, F::Label},
    ControlTemplate{IDC_DECIMAL_GROUP, K::GroupBox, "小数点设置", 362, 6, 56, 120, kNone, F::Label},
    ControlTemplate{IDC_DEVICE_BAUD_GROUP, K::GroupBox, "波特率设置", 422, 6, 56, 120, kNone, F::Label},
    ControlTemplate{IDC_COMMAND_GROUP, K::GroupBox, "控制命令", 302, 131, 176, 61, kNone, F::Label},
    ControlTemplate{IDC_CONNECT_DEVICE, K::PushButton, "连接设备", 312, 144, 48, 18, kNone, F::Label},
    ControlTemplate{IDC_DISCONNECT_DEVICE, K::PushButton, "断开设备", 312, 168, 48, 18, kNone, F::Label},
    ControlTemplate{IDC_GET_INFO, K::PushButton, "获取信息", 366, 144, 48, 18, kNone, F::Label},
    ControlTemplate{IDC_SCAN_DATA, K::PushButton, "扫描数据", 366, 168, 48, 18, kNone, F::Label},
    ControlTemplate{IDC_CHANGE_ADDRESS, K::PushButton, "修改地址", 420, 168, 48, 18, kNone, F::Label},
    ControlTemplate{IDC_ADDRESS_LABEL, K::Text, "TS-485 / MODBUS-RTU 地址：", 110, 35, 110, 10, kNone, F::Label},
    ControlTemplate{IDC_ADDRESS, K::Edit, "", 228, 34, 32, 12, kMultiLine | kCentered, F::Mono},
    ControlTemplate{IDC_NEW_ADDRESS, K::Edit, "", 423, 147, 40, 12, kMultiLine | kCentered, F::Mono},
    ControlTemplate{IDC_MODE_TTL, K::RadioButton, "TTL - RS232", 99, 20, 60, 10, kGroupStart, F::Dialog},
    ControlTemplate{IDC_MODE_TS, K::RadioButton, "TS - RS485", 162, 20, 60, 10, kNone, F::Dialog},
    ControlTemplate{IDC_MODE_MODBUS, K::RadioButton, "MODBUS - RTU", 225, 20, 60, 10, kNone, F::Dialog},
    ControlTemplate{IDC_RATE_3, K::RadioButton, "3次/秒", 312, 26, 39, 10, kGroupStart, F::Dialog},
    ControlTemplate{IDC_RATE_6, K::RadioButton, "6次/秒", 312, 50, 39, 10, kNone, F::Dialog},
    ControlTemplate{IDC_RATE_12, K::RadioButton, "12次/秒", 312, 76, 43, 10, kNone, F::Dialog},
    ControlTemplate{IDC_DECIMAL_1, K::RadioButton, "第1位", 374, 23, 36, 10, kGroupStart, F::Dialog},
    ControlTemplate{IDC_DECIMAL_2, K::RadioButton, "第2位", 374, 42, 36, 10, kNone, F::Dialog},
    ControlTemplate{IDC_DECIMAL_3, K::RadioButton, "第3位", 374, 60, 36, 10, kNone, F::Dialog},
    ControlTemplate{IDC_DECIMAL_4, K::RadioButton, "第4位", 374, 79, 36, 10, kNone, F::Dialog},
    ControlTemplate{IDC_DEVICE_BAUD_9600, K::RadioButton, "9600", 434, 21, 32, 10, kGroupStart, F::Dialog},
    ControlTemplate{IDC_DEVICE_BAUD_19200, K::RadioButton, "19200", 434, 36, 36, 10, kNone, F::Dialog},
    ControlTemplate{IDC_DEVICE_BAUD_38400, K::RadioButton, "38400", 434, 51, 36, 10, kNone, F::Dialog},
    ControlTemplate{IDC_DEVICE_BAUD_57600, K::RadioButton, "57600", 434, 66, 36, 10, kNone, F::Dialog},
    ControlTemplate{IDC_DEVICE_BAUD_115200, K::RadioButton, "115200", 434, 81, 40, 10, kNone, F::Dialog},
    ControlTemplate{IDC_SET_SAMPLE_RATE, K::PushButton, "设置", 311, 99, 38, 18, kNone, F::Label},
    ControlTemplate{IDC_SET_DECIMAL, K::PushButton, "设置", 373, 99, 38, 18, kNone, F::Label},
    ControlTemplate{IDC_SET_DEVICE_BAUD, K::PushButton, "设置", 431, 99, 38, 18, kNone, F::Label},
    ControlTemplate{IDC_CUSTOM_GROUP, K::GroupBox, "自定义命令(十六进制)", 302, 200, 176, 44, kNone, F::Label},
    ControlTemplate{IDC_CUSTOM_COMMAND, K::Edit, "", 309, 216, 116, 24, kMultiLine | kAutoVScroll, F::Mono},
    ControlTemplate{IDC_SEND_CUSTOM, K::PushButton, "设置", 431, 216, 38, 23, kNone, F::Label},
};

}  // namespace

// Returns the same object on every call. Its controls span views kControls rather than holding a
// copy, so reordering or adding rows in the table changes both the tab order and what the window
// builds.
const DialogTemplate& MainDialogTemplate()
{
    // A function-local static is built once, on the first call, and C++ makes that first
    // construction thread-safe. The window is 486 by 251 dialog units, measured against a 9-point
    // "MS Shell Dlg" font, so its pixel size follows that font and not a fixed count.
    static const DialogTemplate dialog{
        IDD_MAIN, corvane::kProductName, 486, 251, "MS Shell Dlg", 9, kControls};
    return dialog;
}

// Returns a pointer into kControls, which lives for the whole program; callers may keep it but
// must not delete it.
const ControlTemplate* FindControl(int id)
{
    // A linear scan in tab order is enough for a table this size, and every ID in it is distinct,
    // so the first match is the only one.
    for (const ControlTemplate& c : kControls) {
        if (c.id == id)
            return &c;
    }
    // The window's own ID is not a row. For example, FindControl(IDD_MAIN), which is 102, reaches
    // this line and yields nullptr.
    return nullptr;
}

}  // namespace res
