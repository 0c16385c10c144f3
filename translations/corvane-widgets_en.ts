<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Failure</name>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>slave device failure</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>acknowledge</translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation>slave device busy</translation>
    </message>
    <message>
        <source>存储奇偶性差错</source>
        <translation>memory parity error</translation>
    </message>
    <message>
        <source>网关路径不可用</source>
        <translation>gateway path unavailable</translation>
    </message>
    <message>
        <source>网关目标设备无响应</source>
        <translation>gateway target device failed to respond</translation>
    </message>
    <message>
        <source>未知异常</source>
        <translation>unknown exception</translation>
    </message>
    <message>
        <source>设置不可用，未发送</source>
        <translation>settings the line cannot use; nothing was sent</translation>
    </message>
    <message>
        <source>串口或网关无法打开</source>
        <translation>the port or the gateway cannot be opened</translation>
    </message>
    <message>
        <source>串口被其他程序占用</source>
        <translation>the port is held by another program</translation>
    </message>
    <message>
        <source>串口被其他程序占用（进程 %1）</source>
        <translation>the port is held by another program (pid %1)</translation>
    </message>
    <message>
        <source>串口被其他程序占用（%1，进程 %2）</source>
        <translation>the port is held by another program (%1, pid %2)</translation>
    </message>
    <message>
        <source>线路未打开或已断开</source>
        <translation>the line is not open, or was lost</translation>
    </message>
    <message>
        <source>没有应答</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>应答的 CRC 校验错误</source>
        <translation>the reply has a wrong CRC</translation>
    </message>
    <message>
        <source>收到的不是对请求的应答</source>
        <translation>what came is no answer to the request</translation>
    </message>
    <message>
        <source>只收到了请求本身的回显</source>
        <translation>only the request&apos;s own echo came back</translation>
    </message>
    <message>
        <source>一个请求收到两个应答：线路上可能有两个模块同地址</source>
        <translation>two answers to one request: two modules on the line may share the address</translation>
    </message>
    <message>
        <source>模块以异常 %1 应答（%2）</source>
        <translation>the module answered with exception %1 (%2)</translation>
    </message>
    <message>
        <source>规则不接受该值，未发送</source>
        <translation>the rules refuse the value; nothing was sent</translation>
    </message>
    <message>
        <source>写入的值读回不同</source>
        <translation>the written value reads back different</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
</context>
<context>
    <name>Link</name>
    <message>
        <source>站地址 %1</source>
        <translation>station %1</translation>
    </message>
    <message>
        <source>网关 %1:%2，%3</source>
        <translation>gateway %1:%2, %3</translation>
    </message>
    <message>
        <source>%1，%2，%3</source>
        <translation>%1 at %2, %3</translation>
    </message>
    <message>
        <source>无设备</source>
        <translation>no device</translation>
    </message>
</context>
<context>
    <name>Values</name>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>widgets::LanguageMenu</name>
    <message>
        <source>语言(&amp;L)</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Follow the desktop</translation>
    </message>
    <message>
        <source>无法保存语言的选择：%1</source>
        <translation>The language choice cannot be saved: %1</translation>
    </message>
    <message>
        <source>下次启动时窗口将跟随系统的语言</source>
        <translation>The windows follow the desktop&apos;s language from their next start</translation>
    </message>
    <message>
        <source>下次启动时窗口将使用英文</source>
        <translation>The windows speak English from their next start</translation>
    </message>
    <message>
        <source>下次启动时窗口将使用中文</source>
        <translation>The windows speak Chinese from their next start</translation>
    </message>
</context>
</TS>
