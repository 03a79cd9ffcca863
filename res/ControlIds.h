#pragma once
// One name for every control ID of the main window. The numbers are those of the window's
// template (res/DialogTemplate.cpp) and never change: a control is found by its ID, and tests
// and handlers name it here, never by its number.

// The main window's template.
inline constexpr int IDD_MAIN = 102;

// ---- port settings ("端口设置") ----------------------------------------------------------
inline constexpr int IDC_PORT_GROUP = 1000;
inline constexpr int IDC_PORT_LABEL = 1001;    // "端口号"
inline constexpr int IDC_BAUD_LABEL = 1002;    // "波特率"
inline constexpr int IDC_PARITY_LABEL = 1004;  // "校验位"
inline constexpr int IDC_PORT = 1006;          // port name: a listed port or a typed device path
inline constexpr int IDC_BAUD = 1007;          // line baud rate
inline constexpr int IDC_PARITY = 1009;        // line parity
inline constexpr int IDC_PORT_STATE = 1011;    // icon: port open or closed
inline constexpr int IDC_OPEN_PORT = 1012;     // "连接" / "断开连接"

// ---- receive settings ("接收区设置") --------------------------------------------------------
inline constexpr int IDC_RECEIVE_GROUP = 1013;
inline constexpr int IDC_LINE_BREAK = 1015;     // "接收换行显示"
inline constexpr int IDC_HEX_DISPLAY = 1016;    // "十六进制显示"
inline constexpr int IDC_PAUSE_DISPLAY = 1017;  // "暂停接收显示"
inline constexpr int IDC_SAVE_DATA = 1018;      // "保存数据"
inline constexpr int IDC_CLEAR_RECEIVE = 1020;  // "清除显示"

// ---- send settings ("发送区设置") -----------------------------------------------------------
inline constexpr int IDC_SEND_GROUP = 1021;
inline constexpr int IDC_HEX_SEND = 1023;        // "按十六进制发送"
inline constexpr int IDC_CYCLIC_SEND = 1024;     // "数据流循环发送"
inline constexpr int IDC_INTERVAL_LABEL = 1025;  // "发送间隔(ms)"
inline constexpr int IDC_INTERVAL = 1026;        // cyclic-send interval in ms
inline constexpr int IDC_LOAD_FILE = 1027;       // "文件载入"
inline constexpr int IDC_CLEAR_SEND = 1028;      // "清空发送"

// ---- receive and send boxes -----------------------------------------------------------------
inline constexpr int IDC_DISPLAY_GROUP = 1029;  // "接收显示区"
inline constexpr int IDC_RECEIVE_BOX = 1030;
inline constexpr int IDC_SEND_BOX = 1031;
inline constexpr int IDC_SEND = 1032;  // "发送" / "停止发送"

// ---- interface mode ("通信接口模式") and device address ---------------------------------------
inline constexpr int IDC_MODE_GROUP = 1060;
inline constexpr int IDC_MODE_TTL = 1061;     // "TTL - RS232", first of its radio group
inline constexpr int IDC_MODE_TS = 1062;      // "TS - RS485"
inline constexpr int IDC_MODE_MODBUS = 1063;  // "MODBUS - RTU"
inline constexpr int IDC_ADDRESS_LABEL = 1064;
inline constexpr int IDC_ADDRESS = 1065;      // the device's bus address
inline constexpr int IDC_NEW_ADDRESS = 1066;  // the address "修改地址" gives it

// ---- sampling rate ("采样率设置") -----------------------------------------------------------
inline constexpr int IDC_SAMPLE_RATE_GROUP = 1041;
inline constexpr int IDC_RATE_3 = 1038;  // "3次/秒", first of its radio group
inline constexpr int IDC_RATE_6 = 1039;
inline constexpr int IDC_RATE_12 = 1040;
inline constexpr int IDC_SET_SAMPLE_RATE = 1054;

// ---- decimal point ("小数点设置") -----------------------------------------------------------
inline constexpr int IDC_DECIMAL_GROUP = 1046;
inline constexpr int IDC_DECIMAL_1 = 1042;  // "第1位", first of its radio group
inline constexpr int IDC_DECIMAL_2 = 1043;
inline constexpr int IDC_DECIMAL_3 = 1044;
inline constexpr int IDC_DECIMAL_4 = 1045;
inline constexpr int IDC_SET_DECIMAL = 1055;

// ---- device baud rate ("波特率设置") --------------------------------------------------------
inline constexpr int IDC_DEVICE_BAUD_GROUP = 1047;
inline constexpr int IDC_DEVICE_BAUD_9600 = 1048;  // first of its radio group
inline constexpr int IDC_DEVICE_BAUD_19200 = 1049;
inline constexpr int IDC_DEVICE_BAUD_38400 = 1050;
inline constexpr int IDC_DEVICE_BAUD_57600 = 1051;
inline constexpr int IDC_DEVICE_BAUD_115200 = 1052;
inline constexpr int IDC_SET_DEVICE_BAUD = 1056;

// ---- commands ("控制命令", "自定义命令(十六进制)") -------------------------------------------
inline constexpr int IDC_COMMAND_GROUP = 1058;
inline constexpr int IDC_CONNECT_DEVICE = 1035;
inline constexpr int IDC_DISCONNECT_DEVICE = 1034;
inline constexpr int IDC_GET_INFO = 1037;
inline constexpr int IDC_SCAN_DATA = 1036;
inline constexpr int IDC_CHANGE_ADDRESS = 1067;
inline constexpr int IDC_CUSTOM_GROUP = 1057;
inline constexpr int IDC_CUSTOM_COMMAND = 1059;
inline constexpr int IDC_SEND_CUSTOM = 1053;
