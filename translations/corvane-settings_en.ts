<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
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
        <source>已重启：模块在 %1 上应答，并保存了文件的设置</source>
        <translation>Restarted: the module answers on %1 and holds the file&apos;s settings</translation>
    </message>
    <message>
        <source>重启后不同：%1 为 %2，文件中为 %3</source>
        <translation>Differs after the restart: %1 is %2, the file says %3</translation>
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
        <source>放弃 %1 个未写入的修改吗？</source>
        <translation>Discard %1 unwritten change(s)?</translation>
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
        <source>有 %1 个未写入的修改，断开连接将放弃它们。仍要断开吗？</source>
        <translation>%1 change(s) not written; disconnecting discards them. Disconnect anyway?</translation>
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
        <source>读取已取消：%1 项未读取</source>
        <translation>Reading cancelled: %1 item(s) not read</translation>
    </message>
    <message>
        <source>已读取 %1 项，%2 项读取失败（见单元格提示）</source>
        <translation>%1 item(s) read, %2 failed (see the cells&apos; tooltips)</translation>
    </message>
    <message>
        <source>已读取全部 %1 项</source>
        <translation>All %1 items read</translation>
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
        <source>正在写入 %1 个修改…</source>
        <translation>Writing %1 change(s)…</translation>
    </message>
    <message>
        <source>写入 %1 项：%2 项已确认，%3 项被拒绝，%4 项未确认，%5 项未写入</source>
        <translation>Wrote %1 item(s): %2 confirmed, %3 refused, %4 not confirmed, %5 not written</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>；模块已重启，已以新的参数重新连接：%1</source>
        <translation>; the module restarted and the line reconnected with the new settings: %1</translation>
    </message>
    <message>
        <source>%1 的值未知，请先读取全部</source>
        <translation>The value of %1 is unknown; read all first</translation>
    </message>
    <message>
        <source>模块编号未知，请先读取全部</source>
        <translation>The module&apos;s ID is unknown; read all first</translation>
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
        <source>%1 处与 %2 不同（见标记的单元格）</source>
        <translation>%1 difference(s) from %2 (see the marked cells)</translation>
    </message>
    <message>
        <source>粘贴了 %1 个值</source>
        <translation>Pasted %1 value(s)</translation>
    </message>
    <message>
        <source>，%1 个不符合规则被拒绝（见标记的单元格）</source>
        <translation>, %1 refused by the rules (see the marked cells)</translation>
    </message>
    <message>
        <source>，%1 个超出表格</source>
        <translation>, %1 outside the table</translation>
    </message>
    <message>
        <source>有 %1 个未写入的修改，关闭窗口将放弃它们。仍要关闭吗？</source>
        <translation>%1 change(s) not written; closing the window discards them. Close anyway?</translation>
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
</context>
</TS>
