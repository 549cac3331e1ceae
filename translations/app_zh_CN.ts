<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CSplashScreen</name>
    <message>
        <source>KaSplashScreen</source>
        <translation>KaSplashScreen</translation>
    </message>
</context>
<context>
    <name>KaAdminLoginDialog</name>
    <message>
        <source>管理员登录</source>
        <translation>管理员登录</translation>
    </message>
    <message>
        <source>新密码：</source>
        <translation>新密码：</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>确认密码：</source>
        <translation>确认密码：</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>密码不能为空！</source>
        <translation>密码不能为空！</translation>
    </message>
    <message>
        <source>两次输入的密码不一致！</source>
        <translation>两次输入的密码不一致！</translation>
    </message>
    <message>
        <source>密码保存失败！</source>
        <translation>密码保存失败！</translation>
    </message>
    <message>
        <source>密码错误！</source>
        <translation>密码错误！</translation>
    </message>
</context>
<context>
    <name>KaCurrentLayerBar</name>
    <message>
        <source>Current Layer:</source>
        <translation>当前图层：</translation>
    </message>
</context>
<context>
    <name>KaMapAppWindow</name>
    <message>
        <source>Kalmora 5 cannot start: the map view could not be created, because its state could not be written to the folder %1.</source>
        <translation>Kalmora 5 无法启动：无法创建地图视图，因为其状态无法写入文件夹 %1。</translation>
    </message>
    <message>
        <source>Map</source>
        <translation>地图</translation>
    </message>
    <message>
        <source>TreeView</source>
        <translation>图层树</translation>
    </message>
    <message>
        <source>History</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>&amp;Widget</source>
        <translation>组件(&amp;W)</translation>
    </message>
    <message>
        <source>Kalmora 5</source>
        <translation>Kalmora 5</translation>
    </message>
    <message>
        <source>These layer files cannot be opened; their layers are shown without features and the files are left as they are:
%1</source>
        <translation>以下图层文件无法打开；其图层显示为无要素，文件保持原样：
%1</translation>
    </message>
    <message>
        <source>&amp;Map</source>
        <translation>地图(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Helps</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Layer</source>
        <translation>图层</translation>
    </message>
    <message>
        <source>Style</source>
        <translation>样式</translation>
    </message>
    <message>
        <source>Labeling</source>
        <translation>标注</translation>
    </message>
    <message>
        <source>Attribute</source>
        <comment>AttributeTable</comment>
        <translation>属性</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>New Layer</source>
        <translation>新建图层</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Widget Display</source>
        <translation>组件显示</translation>
    </message>
    <message>
        <source>Rectangle Download</source>
        <translation>矩形下载</translation>
    </message>
    <message>
        <source>Polygon Download</source>
        <translation>多边形下载</translation>
    </message>
    <message>
        <source>Line-Based Download</source>
        <translation>沿线下载</translation>
    </message>
    <message>
        <source>Circle Download</source>
        <translation>圆形下载</translation>
    </message>
    <message>
        <source>Screen Exten</source>
        <translation>屏幕范围</translation>
    </message>
    <message>
        <source>Map Sheet Extent</source>
        <translation>图幅范围</translation>
    </message>
    <message>
        <source>Tile Extent</source>
        <translation>瓦片范围</translation>
    </message>
    <message>
        <source>Graticule Extent</source>
        <translation>经纬网范围</translation>
    </message>
    <message>
        <source>Imported Extent </source>
        <translation>导入范围</translation>
    </message>
    <message>
        <source>Administrative Division Extent </source>
        <translation>行政区划范围</translation>
    </message>
    <message>
        <source>Batch Download</source>
        <translation>批量下载</translation>
    </message>
    <message>
        <source>GIS Repository</source>
        <translation>GIS 数据仓库</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation>侧边栏</translation>
    </message>
    <message>
        <source>View Window</source>
        <translation>视图窗口</translation>
    </message>
    <message>
        <source>Bottom Window</source>
        <translation>底部窗口</translation>
    </message>
    <message>
        <source>Reset Window</source>
        <translation>重置窗口</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>窗口(&amp;W)</translation>
    </message>
    <message>
        <source>&amp;Save State</source>
        <translation>保存布局(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Restore State</source>
        <translation>恢复布局(&amp;R)</translation>
    </message>
    <message>
        <source>Web Version</source>
        <translation>网页版</translation>
    </message>
    <message>
        <source>Applet</source>
        <translation>小程序</translation>
    </message>
    <message>
        <source>Kalmora</source>
        <translation>Kalmora</translation>
    </message>
    <message>
        <source>Scan to view satellite imagery!</source>
        <translation>扫码查看卫星影像！</translation>
    </message>
    <message>
        <source>Kalmora Mini Program</source>
        <translation>Kalmora 小程序</translation>
    </message>
    <message>
        <source>Mobile App</source>
        <translation>手机版</translation>
    </message>
    <message>
        <source>Kalmora Mobile</source>
        <translation>Kalmora 手机版</translation>
    </message>
    <message>
        <source>Scan to download Kalmora Mobile!</source>
        <translation>扫码下载 Kalmora 手机版！</translation>
    </message>
    <message>
        <source>Official Website</source>
        <translation>官方网站</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>关于(&amp;A)</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Official Website:</source>
        <translation>官方网站：</translation>
    </message>
    <message>
        <source>24-Hour Customer Service: </source>
        <translation>24 小时客服热线：</translation>
    </message>
    <message>
        <source>WeChat</source>
        <translation>微信</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>技术支持</translation>
    </message>
    <message>
        <source>Scan to get technical support!</source>
        <translation>扫码获取技术支持！</translation>
    </message>
    <message>
        <source>Scan with WeChat</source>
        <translation>微信扫一扫</translation>
    </message>
    <message>
        <source>The current layer is not editable.</source>
        <translation>当前图层不可编辑。</translation>
    </message>
    <message>
        <source>Only point features can be added to the current layer &quot; %1&quot;.</source>
        <translation>当前图层“%1”只能添加点要素。</translation>
    </message>
    <message>
        <source>Only line features can be added to the current layer &quot; %1&quot;.</source>
        <translation>当前图层“%1”只能添加线要素。</translation>
    </message>
    <message>
        <source>Only polygon features can be added to the current layer &quot; %1&quot;.</source>
        <translation>当前图层“%1”只能添加面要素。</translation>
    </message>
    <message>
        <source>No features can be drawn on the current layer &quot; %1&quot;.</source>
        <translation>当前图层“%1”上不能绘制要素。</translation>
    </message>
    <message>
        <source>New MixedLayer</source>
        <translation>新建混合图层</translation>
    </message>
    <message>
        <source>The current layer is empty. Please select a layer.</source>
        <translation>当前图层为空，请选择一个图层。</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Point</source>
        <translation>点</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>线</translation>
    </message>
    <message>
        <source>Polygon</source>
        <translation>面</translation>
    </message>
    <message>
        <source>Map &amp;Navigation</source>
        <translation>地图导航(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Pan</source>
        <translation>平移(&amp;P)</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>&amp;Zoom</source>
        <translation>缩放(&amp;Z)</translation>
    </message>
    <message>
        <source>Zoom To</source>
        <translation>缩放至</translation>
    </message>
    <message>
        <source>Current Layer Extent</source>
        <translation>当前图层范围</translation>
    </message>
    <message>
        <source>My Layer Extent</source>
        <translation>我的图层范围</translation>
    </message>
    <message>
        <source>Temp Layer Extent</source>
        <translation>临时图层范围</translation>
    </message>
    <message>
        <source>Global View Extent</source>
        <translation>全球范围</translation>
    </message>
    <message>
        <source>zoom to select features</source>
        <translation>缩放至所选要素</translation>
    </message>
    <message>
        <source>Measure Distance</source>
        <translation>测量距离</translation>
    </message>
    <message>
        <source>Measure Area</source>
        <translation>测量面积</translation>
    </message>
    <message>
        <source>Point Layer</source>
        <translation>点图层</translation>
    </message>
    <message>
        <source>Line Layer</source>
        <translation>线图层</translation>
    </message>
    <message>
        <source>Polygon Layer</source>
        <translation>面图层</translation>
    </message>
    <message>
        <source>Mixed Layer</source>
        <translation>混合图层</translation>
    </message>
    <message>
        <source>The layer catalogue &quot;%1&quot; cannot be read (%2). Its layers are not shown and no layer can be added; the file is left as it is.</source>
        <translation>无法读取图层目录“%1”（%2）。其中的图层不会显示，也不能添加图层；文件保持原样。</translation>
    </message>
    <message>
        <source>Point Style</source>
        <translation>点样式</translation>
    </message>
    <message>
        <source>Point Labeling</source>
        <translation>点标注</translation>
    </message>
    <message>
        <source>Line Style</source>
        <translation>线样式</translation>
    </message>
    <message>
        <source>Line Labeling</source>
        <translation>线标注</translation>
    </message>
    <message>
        <source>Polygon Style</source>
        <translation>面样式</translation>
    </message>
    <message>
        <source>Polygon Labeling</source>
        <translation>面标注</translation>
    </message>
    <message>
        <source>There is currently only one map window. Are you sure you want to close it?</source>
        <translation>当前只有一个地图窗口，确定要关闭吗？</translation>
    </message>
    <message>
        <source>The layer catalogue &quot;%1&quot; was not sound:
%2</source>
        <translation>图层目录“%1”存在问题：
%2</translation>
    </message>
    <message>
        <source>There is nothing to zoom to: none of your layers with features is shown.</source>
        <translation>无可缩放的范围：没有显示含要素的我的图层。</translation>
    </message>
    <message>
        <source>There is nothing to zoom to: no temporary layer with features is shown.</source>
        <translation>无可缩放的范围：没有显示含要素的临时图层。</translation>
    </message>
    <message>
        <source>There is nothing to zoom to: no feature is selected on the map.</source>
        <translation>无可缩放的范围：地图上没有选中的要素。</translation>
    </message>
    <message>
        <source>There is nothing to zoom to: no layer is current.</source>
        <translation>无可缩放的范围：没有当前图层。</translation>
    </message>
</context>
<context>
    <name>KaMapTrayIcon</name>
    <message>
        <source>Display(&amp;S)</source>
        <translation>显示(&amp;S)</translation>
    </message>
    <message>
        <source>Website(&amp;W)</source>
        <translation>官网(&amp;W)</translation>
    </message>
    <message>
        <source>Exit(&amp;X))</source>
        <translation>退出(&amp;X)</translation>
    </message>
</context>
<context>
    <name>KaSplashScreen</name>
    <message>
        <source>Loading...</source>
        <translation>正在加载...</translation>
    </message>
    <message>
        <source>Maps drawn by the KaCore map engine</source>
        <translation>地图由 KaCore 地图引擎绘制</translation>
    </message>
    <message>
        <source>Kalmora</source>
        <translation>Kalmora</translation>
    </message>
</context>
<context>
    <name>KaSystemConfigDialog</name>
    <message>
        <source>系统配置</source>
        <translation>系统配置</translation>
    </message>
    <message>
        <source>自动更新地址</source>
        <translation>自动更新地址</translation>
    </message>
    <message>
        <source>启用控制台日志</source>
        <translation>启用控制台日志</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>应用</translation>
    </message>
</context>
<context>
    <name>KalmoraMain</name>
    <message>
        <source>提示</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>“卡莫拉”已启动，如后台进程未结束，请检查任务管理器。</source>
        <translation>“卡莫拉”已启动，如后台进程未结束，请检查任务管理器。</translation>
    </message>
</context>
</TS>
