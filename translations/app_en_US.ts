<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CSplashScreen</name>
    <message>
        <source>KaSplashScreen</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaAdminLoginDialog</name>
    <message>
        <source>管理员登录</source>
        <translation>Administrator Login</translation>
    </message>
    <message>
        <source>新密码：</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>确认密码：</source>
        <translation>Confirm password:</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log In</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>密码不能为空！</source>
        <translation>The password cannot be empty!</translation>
    </message>
    <message>
        <source>两次输入的密码不一致！</source>
        <translation>The two passwords do not match!</translation>
    </message>
    <message>
        <source>密码保存失败！</source>
        <translation>The password could not be saved!</translation>
    </message>
    <message>
        <source>密码错误！</source>
        <translation>Wrong password!</translation>
    </message>
</context>
<context>
    <name>KaCurrentLayerBar</name>
    <message>
        <source>Current Layer:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapAppWindow</name>
    <message>
        <source>Kalmora 5 cannot start: the map view could not be created, because its state could not be written to the folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TreeView</source>
        <translation>Layer Tree</translation>
    </message>
    <message>
        <source>History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Widget</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kalmora 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These layer files cannot be opened; their layers are shown without features and the files are left as they are:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Helps</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Style</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Labeling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attribute</source>
        <comment>AttributeTable</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Widget Display</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rectangle Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polygon Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line-Based Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Circle Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen Exten</source>
        <translation>Screen Extent</translation>
    </message>
    <message>
        <source>Map Sheet Extent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tile Extent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graticule Extent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported Extent </source>
        <translation>Imported Extent</translation>
    </message>
    <message>
        <source>Administrative Division Extent </source>
        <translation>Administrative Division Extent</translation>
    </message>
    <message>
        <source>Batch Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GIS Repository</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Restore State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kalmora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan to view satellite imagery!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kalmora Mini Program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mobile App</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kalmora Mobile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan to download Kalmora Mobile!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Official Website</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Official Website:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>24-Hour Customer Service: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WeChat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan to get technical support!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan with WeChat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current layer is not editable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only point features can be added to the current layer &quot; %1&quot;.</source>
        <translation>Only point features can be added to the current layer &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Only line features can be added to the current layer &quot; %1&quot;.</source>
        <translation>Only line features can be added to the current layer &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Only polygon features can be added to the current layer &quot; %1&quot;.</source>
        <translation>Only polygon features can be added to the current layer &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>No features can be drawn on the current layer &quot; %1&quot;.</source>
        <translation>No features can be drawn on the current layer &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>New MixedLayer</source>
        <translation>New Mixed Layer</translation>
    </message>
    <message>
        <source>The current layer is empty. Please select a layer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Point</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polygon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map &amp;Navigation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Pan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Zoom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Layer Extent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>My Layer Extent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temp Layer Extent</source>
        <translation>Temporary Layer Extent</translation>
    </message>
    <message>
        <source>Global View Extent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>zoom to select features</source>
        <translation>Zoom to Selected Features</translation>
    </message>
    <message>
        <source>Measure Distance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Measure Area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Point Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polygon Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mixed Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The layer catalogue &quot;%1&quot; cannot be read (%2). Its layers are not shown and no layer can be added; the file is left as it is.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Point Style</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Point Labeling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line Style</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line Labeling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polygon Style</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polygon Labeling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is currently only one map window. Are you sure you want to close it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The layer catalogue &quot;%1&quot; was not sound:
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is nothing to zoom to: none of your layers with features is shown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is nothing to zoom to: no temporary layer with features is shown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is nothing to zoom to: no feature is selected on the map.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is nothing to zoom to: no layer is current.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapTrayIcon</name>
    <message>
        <source>Display(&amp;S)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Website(&amp;W)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit(&amp;X))</source>
        <translation>Exit(&amp;X)</translation>
    </message>
</context>
<context>
    <name>KaSplashScreen</name>
    <message>
        <source>Loading...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maps drawn by the KaCore map engine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kalmora</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaSystemConfigDialog</name>
    <message>
        <source>系统配置</source>
        <translation>System Configuration</translation>
    </message>
    <message>
        <source>自动更新地址</source>
        <translation>Update address</translation>
    </message>
    <message>
        <source>启用控制台日志</source>
        <translation>Console log</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
</context>
<context>
    <name>KalmoraMain</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>“卡莫拉”已启动，如后台进程未结束，请检查任务管理器。</source>
        <translation>“Kalmora” is already running. If its background process has not ended, check the task manager.</translation>
    </message>
</context>
</TS>
