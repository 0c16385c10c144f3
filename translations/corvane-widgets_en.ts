<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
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
