<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AutoDetect</name>
    <message>
        <source>正在自动查找, 请稍候!</source>
        <translation>Searching automatically, please wait!</translation>
    </message>
    <message>
        <source>COM-%1, 波特率 = %2</source>
        <translation>COM-%1, baud rate = %2</translation>
    </message>
    <message>
        <source>开始检测: </source>
        <translation>Checking: </translation>
    </message>
    <message>
        <source>完成检测: </source>
        <translation>Checked: </translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>communication OK</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>communication timed out</translation>
    </message>
    <message>
        <source>收到: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Search finished!</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Corvane 调试软件</source>
        <translation>Corvane Configuration Tool</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>Corvane调试软件</source>
        <translation>Corvane Configuration Tool</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 not supported</translation>
    </message>
    <message>
        <source>不支持1.5位</source>
        <translation>1.5 not supported</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>通道选择</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>蓝色项都需要先选定通道</source>
        <translation>Blue items need a channel chosen first</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址</source>
        <translation>Station address of the device to configure</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Reset comm.</translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation>Sent within 2 seconds of the module&apos;s power-up, resets baud rate, parity, stop bits and station address to 9600, 8 N 1 1</translation>
    </message>
    <message>
        <source>继电器输出设置</source>
        <translation>Relay outputs</translation>
    </message>
    <message>
        <source>开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>手动开继电器</source>
        <translation>Switch the relay on by hand</translation>
    </message>
    <message>
        <source>关</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>手动关继电器</source>
        <translation>Switch the relay off by hand</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率<byte value="xd"/>
</source>
        <translation>This program does not support 43000 baud<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>PC端不支持43000 56000</source>
        <translation>The PC does not support 43000 and 56000</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC does not support 1.5; test with 2.0 stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>物理量设置</source>
        <translation>Conversion range</translation>
    </message>
    <message>
        <source>上限设置</source>
        <translation>Set high</translation>
    </message>
    <message>
        <source>下限设置</source>
        <translation>Set low</translation>
    </message>
    <message>
        <source>电阻值</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>K值设置</source>
        <translation>K value</translation>
    </message>
    <message>
        <source>B值设置</source>
        <translation>B value</translation>
    </message>
    <message>
        <source>通道使能</source>
        <translation>Channel enable</translation>
    </message>
    <message>
        <source>错误输出值</source>
        <translation>Error output</translation>
    </message>
    <message>
        <source>设置值不应当在测量范围内的值</source>
        <translation>Use a value outside the measuring range</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>先读取类型再读电压值</source>
        <translation>Read the type before the voltage</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
    <message>
        <source>热电偶的冷端温度</source>
        <translation>Cold-junction temperature of the thermocouples</translation>
    </message>
    <message>
        <source>硬件随机编号</source>
        <translation>Hardware ID</translation>
    </message>
    <message>
        <source>实时电压值(mV)</source>
        <translation>Voltage now (mV)</translation>
    </message>
    <message>
        <source>先读取类型再读电压值,因不同量程不同倍率</source>
        <translation>Read the type before the voltage: each range has its own scale</translation>
    </message>
    <message>
        <source>设置模式</source>
        <translation>Set mode</translation>
    </message>
    <message>
        <source>设置输入源</source>
        <translation>Set source</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>实时温度</source>
        <translation>Temperatures</translation>
    </message>
    <message>
        <source>CH%1读取</source>
        <translation>Read CH%1</translation>
    </message>
    <message>
        <source>读取全部</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>请求无法发送: </source>
        <translation>The request cannot be sent: </translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>请先选择通道</source>
        <translation>Choose a channel first</translation>
    </message>
    <message>
        <source>请先选择</source>
        <translation>Choose a value first</translation>
    </message>
    <message>
        <source>请先选择类型</source>
        <translation>Choose a type first</translation>
    </message>
    <message>
        <source>请输入正确的数值</source>
        <translation>Enter a valid number</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
    <message>
        <source>输入类型为电压/电流时有效</source>
        <translation>Valid for voltage/current input types only</translation>
    </message>
</context>
<context>
    <name>Monitor</name>
    <message>
        <source>异常响应 </source>
        <translation>Exception reply </translation>
    </message>
    <message>
        <source>无应答 (%1 ms)</source>
        <translation>No reply (%1 ms)</translation>
    </message>
    <message>
        <source>串口已断开: </source>
        <translation>Port disconnected: </translation>
    </message>
    <message>
        <source>接收(校验错误): </source>
        <translation>Received (CRC error): </translation>
    </message>
    <message>
        <source>接收(不匹配): </source>
        <translation>Received (mismatch): </translation>
    </message>
    <message>
        <source>发送: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>Received: </translation>
    </message>
</context>
<context>
    <name>MonitorMenu</name>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>保存日志...</source>
        <translation>Save log...</translation>
    </message>
    <message>
        <source>显示时间</source>
        <translation>Show time</translation>
    </message>
    <message>
        <source>日志保存失败: </source>
        <translation>The log could not be saved: </translation>
    </message>
    <message>
        <source>保存日志</source>
        <translation>Save log</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
</context>
<context>
    <name>Splash</name>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Corvane 温度变送模块调试软件 Telvorin</source>
        <translation>Corvane temperature transmitter configuration tool Telvorin</translation>
    </message>
    <message>
        <source>温度变送模块调试软件</source>
        <translation>Transmitter Configuration Tool</translation>
    </message>
</context>
</TS>
