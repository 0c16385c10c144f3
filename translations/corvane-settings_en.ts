<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>SettingsWork</name>
    <message>
        <source>%1 的值未知，请先读取全部</source>
        <translation>The value of %1 is unknown; read all first</translation>
    </message>
    <message>
        <source>模块编号未知，请先读取全部</source>
        <translation>The module&apos;s ID is unknown; read all first</translation>
    </message>
    <message>
        <source>%1 项已写入并读回一致</source>
        <translation>%1 written and read back the same</translation>
    </message>
    <message>
        <source>%1 项已写入、未读回</source>
        <translation>%1 written, not read back</translation>
    </message>
    <message>
        <source>%1 项已写入、读回为另一个值</source>
        <translation>%1 written, reading back another value</translation>
    </message>
    <message>
        <source>%1 项被模块拒绝</source>
        <translation>%1 refused by the module</translation>
    </message>
    <message>
        <source>%1 项写入未确认</source>
        <translation>%1 not confirmed</translation>
    </message>
    <message>
        <source>%1 项未写入</source>
        <translation>%1 not written</translation>
    </message>
    <message>
        <source>写入 %1 项：%2</source>
        <translation>Wrote %1 item(s): %2</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
</context>
<context>
    <name>WriteReport</name>
    <message numerus="yes">
        <source>已写入，读回一致（%n 项）：</source>
        <translation>
            <numerusform>written and read back the same (%n item):</numerusform>
            <numerusform>written and read back the same (%n items):</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已写入，未读回（%n 项）：</source>
        <translation>
            <numerusform>written, not read back (%n item):</numerusform>
            <numerusform>written, not read back (%n items):</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已写入，但模块中为另一个值（%n 项）：</source>
        <translation>
            <numerusform>written, but the module holds another value (%n item):</numerusform>
            <numerusform>written, but the module holds another value (%n items):</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>被模块拒绝（模块以异常应答，保留了原值）（%n 项）：</source>
        <translation>
            <numerusform>refused by the module (it answered with an exception and kept its value) (%n item):</numerusform>
            <numerusform>refused by the module (it answered with an exception and kept its value) (%n items):</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>写入未确认（没有应答，模块可能已接受也可能没有）（%n 项）：</source>
        <translation>
            <numerusform>write not confirmed (no answer; the module may or may not have taken it) (%n item):</numerusform>
            <numerusform>write not confirmed (no answer; the module may or may not have taken it) (%n items):</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>未写入（%n 项）：</source>
        <translation>
            <numerusform>not written (%n item):</numerusform>
            <numerusform>not written (%n items):</numerusform>
        </translation>
    </message>
    <message>
        <source>%1：%2 → %3</source>
        <translation>%1: %2 → %3</translation>
    </message>
    <message>
        <source>%1（读回为 %2）</source>
        <translation>%1 (reads back as %2)</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>文件来自硬件随机编号为 %1 的模块，本模块为 %2：将其设置复制到本模块</source>
        <translation>The file is from the module with hardware ID %1, this is %2: its settings are copied onto this module</translation>
    </message>
    <message numerus="yes">
        <source>%n 个通信参数不同，未写入：</source>
        <translation>
            <numerusform>%n communication setting differs and was not written:</numerusform>
            <numerusform>%n communication settings differ and were not written:</numerusform>
        </translation>
    </message>
    <message>
        <source>已重启：模块在 %1 上应答，并保存了写入的值</source>
        <translation>Restarted: the module answers on %1 and holds the values written</translation>
    </message>
    <message>
        <source>重启后不同：%1 为 %2，写入的是 %3</source>
        <translation>Differs after the restart: %1 is %2, %3 was written</translation>
    </message>
</context>
<context>
    <name>grid::GridModel</name>
    <message>
        <source>1 至 247 的整数</source>
        <translation>a whole number from 1 to 247</translation>
    </message>
    <message>
        <source>%1 至 %2 的整数</source>
        <translation>a whole number from %1 to %2</translation>
    </message>
    <message>
        <source>%1 至 %2 的数值，保留一位小数</source>
        <translation>a number from %1 to %2 with one decimal</translation>
    </message>
    <message>
        <source>列表中的一项：%1</source>
        <translation>one of the list: %1</translation>
    </message>
    <message>
        <source>只读</source>
        <translation>read-only</translation>
    </message>
    <message>
        <source>未读取</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>不接受“%1”：%2只读</source>
        <translation>“%1” not taken: %2 is read-only</translation>
    </message>
    <message>
        <source>不接受“%1”：%2只接受%3</source>
        <translation>“%1” not taken: %2 takes only %3</translation>
    </message>
    <message>
        <source>已修改，未写入（模块中为 %1）</source>
        <translation>changed, not written (the module has %1)</translation>
    </message>
    <message>
        <source>已修改，未写入</source>
        <translation>changed, not written</translation>
    </message>
    <message>
        <source>读取失败：%1</source>
        <translation>read failed: %1</translation>
    </message>
    <message>
        <source>已写入，读回一致</source>
        <translation>written, read back the same</translation>
    </message>
    <message>
        <source>模块未接受：写入 %1，读回 %2</source>
        <translation>not taken by the module: wrote %1, read back %2</translation>
    </message>
    <message>
        <source>模块拒绝了 %1：%2</source>
        <translation>the module refused %1: %2</translation>
    </message>
    <message>
        <source>写入未确认（没有应答，模块可能已接受也可能没有）：%1</source>
        <translation>write not confirmed (no reply; the module may or may not have taken it): %1</translation>
    </message>
    <message>
        <source>已发送，读回失败：%1</source>
        <translation>sent, read-back failed: %1</translation>
    </message>
    <message>
        <source>未写入：%1</source>
        <translation>not written: %1</translation>
    </message>
    <message>
        <source>与文件不同：文件中为 %1</source>
        <translation>differs from the file: the file has %1</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>not written</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>Read failed</translation>
    </message>
    <message>
        <source>被拒绝</source>
        <translation>Refused</translation>
    </message>
    <message>
        <source>写入未确认</source>
        <translation>Write not confirmed</translation>
    </message>
    <message>
        <source>已发送，读回失败</source>
        <translation>Sent, read-back failed</translation>
    </message>
    <message>
        <source>与文件不同</source>
        <translation>Differs from the file</translation>
    </message>
    <message>
        <source>较旧的值</source>
        <translation>Older value</translation>
    </message>
    <message>
        <source>未重新读取（%1）：显示的是 %2 读到的值</source>
        <translation>not read again (%1): the value shown was read at %2</translation>
    </message>
    <message>
        <source>第 %1 行“%2”</source>
        <translation>line %1 “%2”</translation>
    </message>
    <message>
        <source>第 %1 行第 %2 列“%3”</source>
        <translation>line %1, column %2 “%3”</translation>
    </message>
</context>
<context>
    <name>settingswindow::SettingsWindow</name>
    <message>
        <source>实时温度</source>
        <translation>Temperatures</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>通道使能</source>
        <translation>Channel enable</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>物理量上限</source>
        <translation>Conversion high</translation>
    </message>
    <message>
        <source>物理量下限</source>
        <translation>Conversion low</translation>
    </message>
    <message>
        <source>错误输出值</source>
        <translation>Error output</translation>
    </message>
    <message>
        <source>K值</source>
        <translation>K</translation>
    </message>
    <message>
        <source>B值</source>
        <translation>B</translation>
    </message>
    <message>
        <source>原始值</source>
        <translation>Raw value</translation>
    </message>
    <message>
        <source>电阻值</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>模式</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>输入源</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>High</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>硬件随机编号</source>
        <translation>Hardware ID</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
    <message>
        <source>值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>Corvane 模块设置</source>
        <translation>Corvane Module Settings</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>读取全部</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>写入修改</source>
        <translation>Write changes</translation>
    </message>
    <message>
        <source>放弃修改</source>
        <translation>Discard changes</translation>
    </message>
    <message>
        <source>保存到文件…</source>
        <translation>Save to file…</translation>
    </message>
    <message>
        <source>从文件载入…</source>
        <translation>Load from file…</translation>
    </message>
    <message>
        <source>包括通信参数</source>
        <translation>Include communication settings</translation>
    </message>
    <message>
        <source>载入文件时也载入站地址、波特率、校验和停止位（同一线路上两个模块不可同地址）</source>
        <translation>Load the station address, baud rate, parity and stop bits from the file too (two modules on one line must not share an address)</translation>
    </message>
    <message>
        <source>与文件比较…</source>
        <translation>Compare with file…</translation>
    </message>
    <message>
        <source>暂停实时刷新</source>
        <translation>Pause live updates</translation>
    </message>
    <message>
        <source>保存模块设置</source>
        <translation>Save the module&apos;s settings</translation>
    </message>
    <message>
        <source>备份文件 (*.json)</source>
        <translation>Backup files (*.json)</translation>
    </message>
    <message>
        <source>载入备份文件</source>
        <translation>Load a backup file</translation>
    </message>
    <message>
        <source>与备份文件比较</source>
        <translation>Compare with a backup file</translation>
    </message>
    <message>
        <source>请输入网关的地址</source>
        <translation>Enter the gateway&apos;s address</translation>
    </message>
    <message>
        <source>%1 没有对应的设备</source>
        <translation>%1 has no device</translation>
    </message>
    <message>
        <source>正在连接 %1…</source>
        <translation>Connecting to %1…</translation>
    </message>
    <message>
        <source>已连接：%1</source>
        <translation>Connected: %1</translation>
    </message>
    <message>
        <source>连接失败：%1</source>
        <translation>Connection failed: %1</translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>正在读取全部…</source>
        <translation>Reading all…</translation>
    </message>
    <message>
        <source>已读取 %1 项，%2 项读取失败（见单元格提示）</source>
        <translation>%1 item(s) read, %2 failed (see the cells&apos; tooltips)</translation>
    </message>
    <message>
        <source>没有要写入的修改</source>
        <translation>No changes to write</translation>
    </message>
    <message>
        <source>通信参数（%1）在模块重启后才生效。其它修改写入后，将写入通信参数、重启模块，并以新的参数重新连接。写入通信参数吗？
（选“否”只写入其它修改）</source>
        <translation>The communication settings (%1) take effect only after the module restarts. After the other changes, they will be written, the module restarted and the line reconnected with the new settings. Write the communication settings?
(Choose “No” to write the other changes only)</translation>
    </message>
    <message>
        <source>未写入：通信参数的修改保留在表格中</source>
        <translation>Not written: the changes of the communication settings stay in the table</translation>
    </message>
    <message>
        <source>；模块已重启，已以新的参数重新连接：%1</source>
        <translation>; the module restarted and the line reconnected with the new settings: %1</translation>
    </message>
    <message>
        <source>未保存：%1</source>
        <translation>Not saved: %1</translation>
    </message>
    <message>
        <source>未保存：无法写入 %1：%2</source>
        <translation>Not saved: cannot write %1: %2</translation>
    </message>
    <message>
        <source>已将模块的值保存到 %1（%2 个未写入的修改不在文件中）</source>
        <translation>The module&apos;s values were saved to %1 (%2 unwritten change(s) are not in the file)</translation>
    </message>
    <message>
        <source>已将模块的值保存到 %1</source>
        <translation>The module&apos;s values were saved to %1</translation>
    </message>
    <message>
        <source>文件 %1 不可用，未作任何改动</source>
        <translation>The file %1 cannot be used; nothing was changed</translation>
    </message>
    <message>
        <source>%1 不可用：</source>
        <translation>%1 cannot be used:</translation>
    </message>
    <message>
        <source>未载入：%1</source>
        <translation>Not loaded: %1</translation>
    </message>
    <message>
        <source>载入 %1</source>
        <translation>Load %1</translation>
    </message>
    <message>
        <source>已载入 %1：%2 处修改；%3 个通信参数不同，未载入</source>
        <translation>Loaded %1: %2 change(s); %3 communication setting(s) differ and were not loaded</translation>
    </message>
    <message>
        <source>已载入 %1：%2 处修改</source>
        <translation>Loaded %1: %2 change(s)</translation>
    </message>
    <message>
        <source>未比较：%1</source>
        <translation>Not compared: %1</translation>
    </message>
    <message>
        <source>模块与 %1 相同</source>
        <translation>The module is the same as %1</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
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
        <source>%1 %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>Corvane 模块设置 帮助</source>
        <translation>Corvane Module Settings Help</translation>
    </message>
    <message>
        <source>找不到使用说明（settings.md）：软件包没有安装它。</source>
        <translation>The manual (settings.md) cannot be found: the package did not install it.</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;Corvane 模块设置&lt;/b&gt; %1&lt;/p&gt;&lt;p&gt;Corvane 温度变送模块的全部设置：读取、修改、写入、保存和比较。&lt;/p&gt;&lt;p&gt;Qt %2（运行时 %3）&lt;/p&gt;&lt;p&gt;版权所有 2026 Telvorin。专有软件：保留所有权利，未经书面协议不得复制、修改或转发。&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Corvane Module Settings&lt;/b&gt; %1&lt;/p&gt;&lt;p&gt;Every setting of the Corvane temperature transmitter module: read, edit, write, save and compare.&lt;/p&gt;&lt;p&gt;Qt %2 (run time %3)&lt;/p&gt;&lt;p&gt;Copyright 2026 Telvorin. Proprietary software: all rights reserved; no copying, changing or passing on without a written agreement.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>保存未写入的修改</source>
        <translation>Save the unwritten changes</translation>
    </message>
    <message>
        <source>关于 Corvane 模块设置</source>
        <translation>About Corvane Module Settings</translation>
    </message>
    <message>
        <source>重新连接失败（第 %1 次）：%2；%3 秒后再试</source>
        <translation>Reconnecting failed (attempt %1): %2; trying again in %3 s</translation>
    </message>
    <message>
        <source>已重新连接：%1，正在检查模块…</source>
        <translation>Reconnected: %1, checking the module…</translation>
    </message>
    <message>
        <source>有 %1 个未写入的修改，%2将放弃它们。先把它们保存到文件吗？
（文件中是模块的值加上这些修改，标明为未写入的修改；“从文件载入”可以把它们找回）</source>
        <translation>%1 change(s) not written; %2 discards them. Save them to a file first?
(The file holds the module&apos;s values with these changes, marked as unwritten changes; “Load from file” brings them back)</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>disconnecting</translation>
    </message>
    <message>
        <source>连接中断：%1。正在重新连接…（未写入的修改保留）</source>
        <translation>Connection lost: %1. Reconnecting… (unwritten changes are kept)</translation>
    </message>
    <message>
        <source>另一个模块应答了：硬件随机编号 %1（之前是 %2），站地址 %3。
这 %4 个未写入的修改是给这个模块的吗？（选“否”放弃它们）</source>
        <translation>Another module answered: hardware ID %1 (before: %2), station %3.
Are these %4 unwritten change(s) meant for this module? (Choose “No” to discard them)</translation>
    </message>
    <message>
        <source>已重新连接到另一个模块（硬件随机编号 %1，站地址 %2）：未写入的修改已放弃</source>
        <translation>Reconnected to another module (hardware ID %1, station %2): the unwritten changes were discarded</translation>
    </message>
    <message>
        <source>已重新连接到另一个模块（硬件随机编号 %1，站地址 %2）：%3 个未写入的修改保留，将写入这个模块</source>
        <translation>Reconnected to another module (hardware ID %1, station %2): %3 unwritten change(s) kept, to be written to this module</translation>
    </message>
    <message>
        <source>已重新连接到同一模块（硬件随机编号 %1，站地址 %2）：%3 个未写入的修改保留</source>
        <translation>Reconnected to the same module (hardware ID %1, station %2): %3 unwritten change(s) kept</translation>
    </message>
    <message>
        <source>读取已取消：%1 项未读取，其中 %2 项保留之前读到的值（标为较旧）</source>
        <translation>Reading cancelled: %1 item(s) not read, %2 of them keep the value read before (marked older)</translation>
    </message>
    <message>
        <source>未保存修改：%1</source>
        <translation>Changes not saved: %1</translation>
    </message>
    <message>
        <source>已载入 %1 中未写入的修改：%2 处</source>
        <translation>Loaded the unwritten changes of %1: %2</translation>
    </message>
    <message>
        <source>（一列 %1 个值，按通道横向填入这一行）</source>
        <translation> (a column of %1 values, filled across this row by channel)</translation>
    </message>
    <message>
        <source>，%1 个超出表格被拒绝：%2</source>
        <translation>, %1 outside the table refused: %2</translation>
    </message>
    <message>
        <source>关闭窗口</source>
        <translation>closing the window</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>最近的文件</source>
        <translation>Recent files</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>模块(&amp;M)</source>
        <translation>&amp;Module</translation>
    </message>
    <message>
        <source>编辑(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message numerus="yes">
        <source>放弃 %n 个未写入的修改吗？</source>
        <translation>
            <numerusform>Discard %n unwritten change?</numerusform>
            <numerusform>Discard %n unwritten changes?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已重新连接，但未能读到模块的硬件随机编号：%n 个未写入的修改保留，写入前请确认模块</source>
        <translation>
            <numerusform>Reconnected, but the module&apos;s hardware ID could not be read: %n unwritten change kept; check the module before writing</numerusform>
            <numerusform>Reconnected, but the module&apos;s hardware ID could not be read: %n unwritten changes kept; check the module before writing</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>读取已取消：%n 项未读取</source>
        <translation>
            <numerusform>Reading cancelled: %n item not read</numerusform>
            <numerusform>Reading cancelled: %n items not read</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已读取全部 %n 项</source>
        <translation>
            <numerusform>The %n item read</numerusform>
            <numerusform>All %n items read</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>正在写入 %n 个修改…</source>
        <translation>
            <numerusform>Writing %n change…</numerusform>
            <numerusform>Writing %n changes…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已将 %n 个未写入的修改（连同模块的其它值）保存到 %1</source>
        <translation>
            <numerusform>Saved %n unwritten change (with the module&apos;s other values) to %1</numerusform>
            <numerusform>Saved %n unwritten changes (with the module&apos;s other values) to %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 处与 %1 不同（见标记的单元格）</source>
        <translation>
            <numerusform>%n difference from %1 (see the marked cell)</numerusform>
            <numerusform>%n differences from %1 (see the marked cells)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>粘贴了 %n 个值</source>
        <translation>
            <numerusform>Pasted %n value</numerusform>
            <numerusform>Pasted %n values</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个不符合规则被拒绝（见标记的单元格）</source>
        <translation>
            <numerusform>, %n refused by the rules (see the marked cell)</numerusform>
            <numerusform>, %n refused by the rules (see the marked cells)</numerusform>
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
</TS>
