#include "res/DialogTemplate.h"

#include <array>

namespace res {
namespace {

using K = ControlKind;
using F = FontRole;

// Tab order is the order of the rows.
constexpr std::array kControls = {
    ControlTemplate{1000, K::GroupBox, "端口设置", 6, 6, 78, 84, kNone, F::Label},
    ControlTemplate{1001, K::Text, "端口号", 12, 22, 22, 8, kNone, F::Label},
    ControlTemplate{1002, K::Text, "波特率", 12, 38, 22, 8, kNone, F::Label},
    ControlTemplate{1004, K::Text, "校验位", 12, 54, 22, 8, kNone, F::Label},
    ControlTemplate{1006, K::ComboBox, "", 36, 20, 42, 60, kSorted | kEditable, F::Label},
    ControlTemplate{1007, K::ComboBox, "", 36, 36, 42, 96, kNone, F::Label},
    ControlTemplate{1009, K::ComboBox, "", 36, 52, 42, 60, kNone, F::Dialog},
    ControlTemplate{1011, K::Icon, "", 12, 69, 20, 20, kNone, F::Dialog},
    ControlTemplate{1012, K::PushButton, "打开", 36, 70, 42, 16, kNone, F::Button},
    ControlTemplate{1013, K::GroupBox, "接收区设置", 6, 94, 78, 75, kNone, F::Label},
    ControlTemplate{1015, K::CheckBox, "接收换行显示", 15, 107, 57, 10, kNone, F::Own},
    ControlTemplate{1016, K::CheckBox, "十六进制显示", 15, 122, 57, 10, kNone, F::Own},
    ControlTemplate{1017, K::CheckBox, "暂停接收显示", 15, 137, 57, 10, kNone, F::Own},
    ControlTemplate{1018, K::ClickableText, "保存数据", 15, 153, 28, 8, kNone, F::Label},
    ControlTemplate{1020, K::ClickableText, "清除显示", 48, 153, 28, 8, kNone, F::Label},
    ControlTemplate{1021, K::GroupBox, "发送区设置", 6, 173, 78, 72, kNone, F::Label},
    ControlTemplate{1023, K::CheckBox, "按十六进制发送", 15, 185, 64, 10, kNone, F::Own},
    ControlTemplate{1024, K::CheckBox, "数据流循环发送", 15, 200, 64, 10, kNone, F::Own},
    ControlTemplate{1025, K::Text, "发送间隔(ms)", 12, 216, 42, 8, kNone, F::Label},
    ControlTemplate{1026, K::Edit, "", 56, 215, 24, 12, kDigitsOnly, F::Dialog},
    ControlTemplate{1027, K::ClickableText, "文件载入", 15, 230, 28, 8, kNone, F::Label},
    ControlTemplate{1028, K::ClickableText, "清空发送", 48, 230, 28, 8, kNone, F::Label},
    ControlTemplate{1029, K::GroupBox, "接收显示区", 91, 56, 202, 136, kNone, F::Label},
    ControlTemplate{1030, K::Edit, "", 92, 69, 200, 121, kMultiLine | kVScroll | kAutoVScroll, F::Mono},
    ControlTemplate{1031, K::Edit, "", 91, 203, 152, 42, kMultiLine | kVScroll | kAutoVScroll, F::Mono},
    ControlTemplate{1032, K::PushButton, "发送", 248, 204, 45, 40, kNone, F::Button},
    ControlTemplate{1060, K::GroupBox, "通信接口模式", 91, 6, 202, 44, kNone, F::Label},
    ControlTemplate{1041, K::GroupBox, "采样率设置", 302, 6, 56, 120, kNone, F::Label},
    ControlTemplate{1046, K::GroupBox, "小数点设置", 362, 6, 56, 120, kNone, F::Label},
    ControlTemplate{1047, K::GroupBox, "波特率设置", 422, 6, 56, 120, kNone, F::Label},
    ControlTemplate{1058, K::GroupBox, "控制命令", 302, 131, 176, 61, kNone, F::Label},
    ControlTemplate{1035, K::PushButton, "连接设备", 312, 144, 48, 18, kNone, F::Label},
    ControlTemplate{1034, K::PushButton, "断开设备", 312, 168, 48, 18, kNone, F::Label},
    ControlTemplate{1037, K::PushButton, "获取信息", 366, 144, 48, 18, kNone, F::Label},
    ControlTemplate{1036, K::PushButton, "扫描数据", 366, 168, 48, 18, kNone, F::Label},
    ControlTemplate{1067, K::PushButton, "修改地址", 420, 168, 48, 18, kNone, F::Label},
    ControlTemplate{1064, K::Text, "TS-485 / MODBUS-RTU 地址：", 110, 35, 110, 10, kNone, F::Label},
    ControlTemplate{1065, K::Edit, "", 228, 34, 32, 12, kMultiLine | kCentered, F::Mono},
    ControlTemplate{1066, K::Edit, "", 423, 147, 40, 12, kMultiLine | kCentered, F::Mono},
    ControlTemplate{1061, K::RadioButton, "TTL - RS232", 99, 20, 60, 10, kGroupStart, F::Dialog},
    ControlTemplate{1062, K::RadioButton, "TS - RS485", 162, 20, 60, 10, kNone, F::Dialog},
    ControlTemplate{1063, K::RadioButton, "MODBUS - RTU", 225, 20, 60, 10, kNone, F::Dialog},
    ControlTemplate{1038, K::RadioButton, "3次/秒", 312, 26, 39, 10, kGroupStart, F::Dialog},
    ControlTemplate{1039, K::RadioButton, "6次/秒", 312, 50, 39, 10, kNone, F::Dialog},
    ControlTemplate{1040, K::RadioButton, "12次/秒", 312, 76, 43, 10, kNone, F::Dialog},
    ControlTemplate{1042, K::RadioButton, "第1位", 374, 23, 36, 10, kGroupStart, F::Dialog},
    ControlTemplate{1043, K::RadioButton, "第2位", 374, 42, 36, 10, kNone, F::Dialog},
    ControlTemplate{1044, K::RadioButton, "第3位", 374, 60, 36, 10, kNone, F::Dialog},
    ControlTemplate{1045, K::RadioButton, "第4位", 374, 79, 36, 10, kNone, F::Dialog},
    ControlTemplate{1048, K::RadioButton, "9600", 434, 21, 32, 10, kGroupStart, F::Dialog},
    ControlTemplate{1049, K::RadioButton, "19200", 434, 36, 36, 10, kNone, F::Dialog},
    ControlTemplate{1050, K::RadioButton, "38400", 434, 51, 36, 10, kNone, F::Dialog},
    ControlTemplate{1051, K::RadioButton, "57600", 434, 66, 36, 10, kNone, F::Dialog},
    ControlTemplate{1052, K::RadioButton, "115200", 434, 81, 40, 10, kNone, F::Dialog},
    ControlTemplate{1054, K::PushButton, "设置", 311, 99, 38, 18, kNone, F::Label},
    ControlTemplate{1055, K::PushButton, "设置", 373, 99, 38, 18, kNone, F::Label},
    ControlTemplate{1056, K::PushButton, "设置", 431, 99, 38, 18, kNone, F::Label},
    ControlTemplate{1057, K::GroupBox, "自定义命令(十六进制)", 302, 200, 176, 44, kNone, F::Label},
    ControlTemplate{1059, K::Edit, "", 309, 216, 116, 24, kMultiLine | kAutoVScroll, F::Mono},
    ControlTemplate{1053, K::PushButton, "设置", 431, 216, 38, 23, kNone, F::Label},
};

constexpr std::array kBaudRates = {"2400", "4800", "9600", "19200", "38400",
                                   "57600", "115200", "230400", "460800", "921600"};
constexpr std::array kParities = {"NONE", "ODD", "EVEN"};

}  // namespace

const DialogTemplate& MainDialogTemplate()
{
    static const DialogTemplate dialog{
        102, "QLR7305系列命令调试助手", 486, 251, "MS Shell Dlg", 9, kControls};
    return dialog;
}

std::span<const char* const> BaudRateItems() { return kBaudRates; }
std::span<const char* const> ParityItems() { return kParities; }

const ControlTemplate* FindControl(int id)
{
    for (const ControlTemplate& c : kControls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

}  // namespace res
