<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Export</name>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>Series</name>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
</context>
<context>
    <name>State</name>
    <message>
        <source>未连接</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source>正在采样</source>
        <translation>sampling</translation>
    </message>
    <message>
        <source>串口被占用</source>
        <translation>port in use</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>串口无法打开</source>
        <translation>port cannot be opened</translation>
    </message>
    <message>
        <source>异常响应</source>
        <translation>exception reply</translation>
    </message>
</context>
<context>
    <name>window::TrendWindow</name>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>站地址 %1</source>
        <translation>station %1</translation>
    </message>
    <message>
        <source>网关 %1:%2</source>
        <translation>gateway %1:%2</translation>
    </message>
    <message>
        <source>无设备</source>
        <translation>no device</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
    <message>
        <source>Corvane 温度曲线</source>
        <translation>Corvane Temperature Chart</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>采样间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>记录…</source>
        <translation>Record…</translation>
    </message>
    <message>
        <source>导出 PNG…</source>
        <translation>Export PNG…</translation>
    </message>
    <message>
        <source>导出 SVG…</source>
        <translation>Export SVG…</translation>
    </message>
    <message>
        <source>已暂停: 曲线停在 %1, 采样和记录照常</source>
        <translation>Paused: the chart stands at %1; sampling and recording go on</translation>
    </message>
    <message>
        <source>请输入网关地址</source>
        <translation>Enter the gateway&apos;s address</translation>
    </message>
    <message>
        <source>%1 在串口表中没有对应的设备</source>
        <translation>%1 has no device in the port table</translation>
    </message>
    <message>
        <source>记录已停止: %1</source>
        <translation>Recording stopped: %1</translation>
    </message>
    <message>
        <source>模块没有应答 (%1)</source>
        <translation>the module does not reply (%1)</translation>
    </message>
    <message>
        <source>%1 被其他程序占用</source>
        <translation>%1 is held by another program</translation>
    </message>
    <message>
        <source>模块拒绝了读取 (%1)</source>
        <translation>the module refused the read (%1)</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>正在记录到 %1</source>
        <translation>Recording to %1</translation>
    </message>
    <message>
        <source>记录到 CSV 文件</source>
        <translation>Record to a CSV file</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>Corvane 温度变送模块</source>
        <translation>Corvane temperature transmitter module</translation>
    </message>
    <message>
        <source>硬件随机编号 %1</source>
        <translation>hardware ID %1</translation>
    </message>
    <message>
        <source>导出曲线</source>
        <translation>Export the chart</translation>
    </message>
    <message>
        <source>SVG 图片 (*.svg)</source>
        <translation>SVG pictures (*.svg)</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG pictures (*.png)</translation>
    </message>
    <message>
        <source>曲线已保存到 %1</source>
        <translation>The chart was saved to %1</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>TCP 网关</source>
        <translation>TCP gateway</translation>
    </message>
    <message>
        <source>主机</source>
        <translation>host</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>设置单位</source>
        <translation>Set unit</translation>
    </message>
    <message>
        <source>%1 的单位（用于 mV、V、mA 信号换算后的数值；留空则用输入的单位）：</source>
        <translation>Unit of %1 (for the converted values of mV, V and mA signals; empty: the input&apos;s unit):</translation>
    </message>
    <message numerus="yes">
        <source>%n 行已写入 %1</source>
        <translation>
            <numerusform>%n row written to %1</numerusform>
            <numerusform>%n rows written to %1</numerusform>
        </translation>
    </message>
    <message>
        <source>直连</source>
        <translation>Direct</translation>
    </message>
    <message>
        <source>回显</source>
        <translation>Echo</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>auto</translation>
    </message>
    <message>
        <source>有</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>无</source>
        <translation>no</translation>
    </message>
    <message>
        <source>串口线路是否回显每个请求（转换器发送时也能听到自己）；自动：由第一次读取得知</source>
        <translation>Whether the serial line echoes every request (an RS-485 adapter that hears itself send); auto learns it from the first read</translation>
    </message>
</context>
<context>
    <name>window::ValueTable</name>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
</context>
</TS>
