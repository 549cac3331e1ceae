<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KQRCodeMessageBoxClass</name>
    <message>
        <source>TextLabel</source>
        <translation>文本</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>KaBatchDeleteItemCommand</name>
    <message>
        <source>batch removed</source>
        <translation>批量删除</translation>
    </message>
</context>
<context>
    <name>KaCommand</name>
    <message>
        <source>Undoing &quot;%1&quot;</source>
        <translation>撤销“%1”</translation>
    </message>
    <message>
        <source>Redoing &quot;%1&quot;</source>
        <translation>重做“%1”</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>The deletion</source>
        <translation>删除操作</translation>
    </message>
    <message>
        <source>The changed shape</source>
        <translation>修改后的形状</translation>
    </message>
</context>
<context>
    <name>KaConfigIni</name>
    <message>
        <source>the file is not a settings file</source>
        <translation>该文件不是设置文件</translation>
    </message>
    <message>
        <source>the file cannot be written</source>
        <translation>该文件无法写入</translation>
    </message>
    <message>
        <source>The setting</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>KaCopyItemCommand</name>
    <message>
        <source>copy</source>
        <translation>复制</translation>
    </message>
</context>
<context>
    <name>KaCoreModule</name>
    <message>
        <source>Kalmora</source>
        <translation>Kalmora</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>颜色</translation>
    </message>
</context>
<context>
    <name>KaCustomBubbleRubberBand</name>
    <message>
        <source>Starting Point</source>
        <translation>起点</translation>
    </message>
    <message>
        <source>Total Length:</source>
        <translation>总长度：</translation>
    </message>
</context>
<context>
    <name>KaCustomMapInfoEditDialog</name>
    <message>
        <source>Edit Map Source</source>
        <translation>编辑地图源</translation>
    </message>
    <message>
        <source>Add Map Source</source>
        <translation>添加地图源</translation>
    </message>
    <message>
        <source>Map Name:</source>
        <translation>地图名称：</translation>
    </message>
    <message>
        <source>Map Projection:</source>
        <translation>地图投影：</translation>
    </message>
    <message>
        <source>Mercator</source>
        <translation>墨卡托</translation>
    </message>
    <message>
        <source>Mercator China (GCJ02)</source>
        <translation>墨卡托（GCJ02 国测局坐标）</translation>
    </message>
    <message>
        <source>Latitude/Longitude Projection (WGS84)</source>
        <translation>经纬度投影（WGS84）</translation>
    </message>
    <message>
        <source>Tile Size:</source>
        <translation>瓦片大小：</translation>
    </message>
    <message>
        <source>Satellite Map</source>
        <translation>卫星地图</translation>
    </message>
    <message>
        <source>Digital Map</source>
        <translation>电子地图</translation>
    </message>
    <message>
        <source>Terrain Map</source>
        <translation>地形地图</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Image File</source>
        <translation>图片文件</translation>
    </message>
    <message>
        <source>Please enter the map name!</source>
        <translation>请输入地图名称！</translation>
    </message>
    <message>
        <source>Please enter the map URL!</source>
        <translation>请输入地图 URL！</translation>
    </message>
    <message>
        <source>satellite map</source>
        <translation>卫星地图</translation>
    </message>
    <message>
        <source>satellite map label</source>
        <translation>卫星地图注记</translation>
    </message>
    <message>
        <source>digital  map</source>
        <translation>电子地图</translation>
    </message>
    <message>
        <source>digital map label</source>
        <translation>电子地图注记</translation>
    </message>
    <message>
        <source>terrain map</source>
        <translation>地形地图</translation>
    </message>
    <message>
        <source>terrain map label</source>
        <translation>地形地图注记</translation>
    </message>
    <message>
        <source>Please enter a valid </source>
        <translation>请输入有效的</translation>
    </message>
</context>
<context>
    <name>KaCustomMapInfoTableDelegate</name>
    <message>
        <source>(Edit)</source>
        <translation>（编辑）</translation>
    </message>
</context>
<context>
    <name>KaCustomTableMapTypeItem</name>
    <message>
        <source>Satellite</source>
        <translation>卫星</translation>
    </message>
    <message>
        <source>Digital</source>
        <translation>电子</translation>
    </message>
    <message>
        <source>Terrain</source>
        <translation>地形</translation>
    </message>
</context>
<context>
    <name>KaCutItemCommand</name>
    <message>
        <source>cut</source>
        <translation>移动</translation>
    </message>
</context>
<context>
    <name>KaDeleteFeatureCommand</name>
    <message>
        <source>delete feature</source>
        <translation>删除要素</translation>
    </message>
    <message>
        <source>delete features</source>
        <translation>删除多个要素</translation>
    </message>
</context>
<context>
    <name>KaDialogClass</name>
    <message>
        <source>KaDialog</source>
        <translation>对话框</translation>
    </message>
</context>
<context>
    <name>KaDockManager</name>
    <message>
        <source>centralWindow</source>
        <translation>中央窗口</translation>
    </message>
</context>
<context>
    <name>KaExportTask</name>
    <message>
        <source>The folder &apos;%1&apos; cannot be created</source>
        <translation>无法创建文件夹“%1”</translation>
    </message>
    <message>
        <source>The files cannot be moved into &apos;%1&apos;</source>
        <translation>无法将文件移入“%1”</translation>
    </message>
    <message>
        <source>The folder &apos;%1&apos; cannot be written</source>
        <translation>无法写入文件夹“%1”</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be written</source>
        <translation>无法写入文件“%1”</translation>
    </message>
</context>
<context>
    <name>KaExpression</name>
    <message>
        <source>Unexpected &apos;$&apos; at position %1</source>
        <translation>位置 %1 处有意外的 &apos;$&apos;</translation>
    </message>
    <message>
        <source>Unexpected character &apos;%1&apos; at position %2</source>
        <translation>位置 %2 处有意外的字符 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Malformed number at position %1</source>
        <translation>位置 %1 处的数字格式有误</translation>
    </message>
    <message>
        <source>Number out of range at position %1</source>
        <translation>位置 %1 处的数字超出范围</translation>
    </message>
    <message>
        <source>Unterminated text starting at position %1</source>
        <translation>从位置 %1 开始的文本缺少结束引号</translation>
    </message>
    <message>
        <source>Unterminated name starting at position %1</source>
        <translation>从位置 %1 开始的名称缺少结束引号</translation>
    </message>
    <message>
        <source>Unexpected &apos;%1&apos;</source>
        <translation>意外的 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>end of expression</source>
        <translation>表达式结尾</translation>
    </message>
    <message>
        <source>%1 at position %2</source>
        <translation>%1（位置 %2）</translation>
    </message>
    <message>
        <source>Expression nested deeper than %1 levels</source>
        <translation>表达式嵌套超过 %1 层</translation>
    </message>
    <message>
        <source>Expression deeper than %1 operations</source>
        <translation>表达式超过 %1 层运算</translation>
    </message>
    <message>
        <source>Expected &apos;(&apos; after IN</source>
        <translation>IN 之后应为 &apos;(&apos;</translation>
    </message>
    <message>
        <source>IN list</source>
        <translation>IN 列表</translation>
    </message>
    <message>
        <source>Expected &apos;,&apos; or &apos;)&apos; in %1, found &apos;%2&apos;</source>
        <translation>%1 中应为 &apos;,&apos; 或 &apos;)&apos;，却是 &apos;%2&apos;</translation>
    </message>
    <message>
        <source>Expected &apos;)&apos;, found &apos;%1&apos;</source>
        <translation>应为 &apos;)&apos;，却是 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>call of &apos;%1&apos;</source>
        <translation>&apos;%1&apos; 的调用</translation>
    </message>
    <message>
        <source>Empty expression</source>
        <translation>表达式为空</translation>
    </message>
    <message>
        <source>Syntax error</source>
        <translation>语法错误</translation>
    </message>
    <message>
        <source>Cannot convert &apos;%1&apos; to a number</source>
        <translation>无法将 &apos;%1&apos; 转换为数字</translation>
    </message>
    <message>
        <source>Column &apos;%1&apos; not found</source>
        <translation>找不到字段 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Column &apos;%1&apos; has no feature to read from</source>
        <translation>字段 &apos;%1&apos; 没有可读取的要素</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is out of the integer range</source>
        <translation>&apos;%1&apos; 超出整数范围</translation>
    </message>
    <message>
        <source>Function &apos;%1&apos; called with %2 arguments</source>
        <translation>函数 &apos;%1&apos; 不接受 %2 个参数</translation>
    </message>
    <message>
        <source>Function &apos;%1&apos; is not known</source>
        <translation>未知函数 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Cannot convert &apos;%1&apos; to a date-time</source>
        <translation>无法将 &apos;%1&apos; 转换为日期时间</translation>
    </message>
    <message>
        <source>Cannot negate &apos;%1&apos;</source>
        <translation>无法对 &apos;%1&apos; 取负</translation>
    </message>
</context>
<context>
    <name>KaFailureNotice</name>
    <message>
        <source>%1 could not be written to &quot;%2&quot;: %3.</source>
        <translation>%1未能写入“%2”：%3。</translation>
    </message>
    <message>
        <source>the file is no longer on disk</source>
        <translation>文件已不在磁盘上</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>文件为只读</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>磁盘已满</translation>
    </message>
    <message>
        <source>the file refused the change</source>
        <translation>文件拒绝了此更改</translation>
    </message>
    <message>
        <source>the layer is closed</source>
        <translation>图层已关闭</translation>
    </message>
    <message>
        <source>the layer is read-only</source>
        <translation>图层为只读</translation>
    </message>
    <message>
        <source>another program replaced the file</source>
        <translation>另一程序替换了该文件</translation>
    </message>
    <message>
        <source>Another program replaced the file of &quot;%1&quot;, which is shown as it now stands.</source>
        <translation>另一程序替换了“%1”的文件，现按其当前内容显示。</translation>
    </message>
    <message>
        <source>another program replaced the file with one that lacks the feature</source>
        <translation>另一程序替换了该文件，新文件中没有该要素</translation>
    </message>
    <message>
        <source>the file no longer holds the feature</source>
        <translation>文件中已没有该要素</translation>
    </message>
    <message>
        <source>another program holds the file locked</source>
        <translation>另一程序锁定了该文件</translation>
    </message>
    <message>
        <source>the file is damaged</source>
        <translation>文件已损坏</translation>
    </message>
    <message>
        <source>the file is not a database</source>
        <translation>该文件不是数据库文件</translation>
    </message>
    <message>
        <source>the system denied access to the file</source>
        <translation>系统拒绝访问该文件</translation>
    </message>
    <message>
        <source>the program ran out of memory</source>
        <translation>程序内存不足</translation>
    </message>
    <message>
        <source>the disk failed to read or write the file</source>
        <translation>磁盘读写该文件时出错</translation>
    </message>
    <message>
        <source>the file cannot be opened</source>
        <translation>无法打开该文件</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>the file has no table &quot;%1&quot;</source>
        <translation>文件缺少表“%1”</translation>
    </message>
    <message>
        <source>the file has no column &quot;%1&quot;</source>
        <translation>文件缺少字段“%1”</translation>
    </message>
    <message>
        <source>%1 could not be written to %2 and %3: %4.</source>
        <translation>%1未能写入%2和%3：%4。</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Another program replaced the layer list &quot;%1&quot;, which is shown as it now stands.</source>
        <translation>另一程序替换了图层列表“%1”，现按其当前内容显示。</translation>
    </message>
    <message>
        <source>Undoing &quot;%1&quot; was dropped: another program replaced the file of &quot;%2&quot;.</source>
        <translation>撤销“%1”已移出历史记录：另一程序替换了“%2”的文件。</translation>
    </message>
    <message>
        <source>Redoing &quot;%1&quot; was dropped: another program replaced the file of &quot;%2&quot;.</source>
        <translation>重做“%1”已移出历史记录：另一程序替换了“%2”的文件。</translation>
    </message>
    <message>
        <source>another program replaced the file under the edits</source>
        <translation>另一程序替换了该文件，未保存的编辑已无法写入</translation>
    </message>
    <message>
        <source>Undoing &quot;%1&quot; was dropped: what it made is no longer where it put it in &quot;%2&quot;.</source>
        <translation>撤销“%1”已移出历史记录：它所做的已不在“%2”中它放置之处。</translation>
    </message>
    <message>
        <source>Undoing &quot;%1&quot; was dropped: another program replaced the file of &quot;%2&quot;, which lacks %3.</source>
        <translation>撤销“%1”已移出历史记录：另一程序替换了“%2”的文件，新文件缺少%3。</translation>
    </message>
    <message>
        <source>Redoing &quot;%1&quot; was dropped: another program replaced the file of &quot;%2&quot;, which lacks %3.</source>
        <translation>重做“%1”已移出历史记录：另一程序替换了“%2”的文件，新文件缺少%3。</translation>
    </message>
    <message>
        <source>another program replaced the file, which lacks %1</source>
        <translation>另一程序替换了该文件，新文件缺少%1</translation>
    </message>
    <message>
        <source>Another program replaced the file of &quot;%1&quot;, which is shown as it now stands; it lacks %2.</source>
        <translation>另一程序替换了“%1”的文件，现按其当前内容显示；新文件缺少%2。</translation>
    </message>
    <message>
        <source>Another program replaced the layer list &quot;%1&quot;, which is shown as it now stands; it lacks %2.</source>
        <translation>另一程序替换了图层列表“%1”，现按其当前内容显示；新文件缺少%2。</translation>
    </message>
</context>
<context>
    <name>KaFeatureActionController</name>
    <message>
        <source>The new feature</source>
        <translation>新要素</translation>
    </message>
    <message>
        <source>it would cross the 180° meridian, and the layer keeps longitudes from -180° to 180°; draw it on one side of that meridian</source>
        <translation>它会跨过180°经线，而图层的经度只在-180°到180°之间；请在这条经线的一侧绘制</translation>
    </message>
    <message>
        <source>it lies outside the area the layer&apos;s coordinate system covers</source>
        <translation>它位于图层坐标系的有效范围之外</translation>
    </message>
</context>
<context>
    <name>KaFormatPainterCommand</name>
    <message>
        <source>format painter</source>
        <translation>应用格式刷</translation>
    </message>
</context>
<context>
    <name>KaItemAddCommand</name>
    <message>
        <source>created layer</source>
        <translation>新建图层</translation>
    </message>
    <message>
        <source>created layer folder</source>
        <translation>新建图层文件夹</translation>
    </message>
    <message>
        <source>created feature folder</source>
        <translation>新建要素文件夹</translation>
    </message>
    <message>
        <source>created temp layer</source>
        <translation>新建临时图层</translation>
    </message>
    <message>
        <source>created item</source>
        <translation>新建项</translation>
    </message>
</context>
<context>
    <name>KaItemDelCommand</name>
    <message>
        <source>removed Items</source>
        <translation>删除多项</translation>
    </message>
    <message>
        <source>removed point layer</source>
        <translation>删除点图层</translation>
    </message>
    <message>
        <source>removed line layer</source>
        <translation>删除线图层</translation>
    </message>
    <message>
        <source>removed polygon layer</source>
        <translation>删除面图层</translation>
    </message>
    <message>
        <source>removed mixed layer</source>
        <translation>删除混合图层</translation>
    </message>
    <message>
        <source>removed layer folder</source>
        <translation>删除图层文件夹</translation>
    </message>
    <message>
        <source>removed point feature</source>
        <translation>删除点要素</translation>
    </message>
    <message>
        <source>removed Line feature</source>
        <translation>删除线要素</translation>
    </message>
    <message>
        <source>removed polygon feature</source>
        <translation>删除面要素</translation>
    </message>
    <message>
        <source>removed feature folder</source>
        <translation>删除要素文件夹</translation>
    </message>
    <message>
        <source>removed temp layer</source>
        <translation>删除临时图层</translation>
    </message>
    <message>
        <source>removed Item</source>
        <translation>删除项</translation>
    </message>
</context>
<context>
    <name>KaItemRenameCommand</name>
    <message>
        <source>renamed</source>
        <translation>重命名</translation>
    </message>
</context>
<context>
    <name>KaLayerAddedFeaturesCommand</name>
    <message>
        <source>Add Features</source>
        <translation>添加要素</translation>
    </message>
</context>
<context>
    <name>KaLayerDataProvider</name>
    <message>
        <source>The label change</source>
        <translation>标注更改</translation>
    </message>
    <message>
        <source>The style change</source>
        <translation>样式更改</translation>
    </message>
</context>
<context>
    <name>KaLayerSpatialiteDB</name>
    <message>
        <source>the condition is not one expression</source>
        <translation>条件不是单个表达式</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>文件是空的</translation>
    </message>
    <message>
        <source>the file does not exist</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>the layer is of a geometry type this program does not know (%1)</source>
        <translation>图层的几何类型本程序不认识（%1）</translation>
    </message>
    <message>
        <source>field &quot;%1&quot; is of a type this program does not know (%2)</source>
        <translation>字段“%1”的类型本程序不认识（%2）</translation>
    </message>
    <message>
        <source>a file is already at %1</source>
        <translation>%1 处已有文件</translation>
    </message>
    <message>
        <source>not a layer file (no table %1)</source>
        <translation>不是图层文件（缺少表 %1）</translation>
    </message>
    <message>
        <source>unreadable layer file version &quot;%1&quot;</source>
        <translation>无法识别的图层文件版本“%1”</translation>
    </message>
    <message>
        <source>layer file version %1 is newer than %2</source>
        <translation>图层文件版本 %1 高于本程序支持的版本 %2</translation>
    </message>
</context>
<context>
    <name>KaLayersManagerDialog</name>
    <message>
        <source>(System)</source>
        <translation>（系统）</translation>
    </message>
    <message>
        <source>The maximum number of maps has been reached, no more maps can be added.</source>
        <translation>地图数量已达上限，无法继续添加。</translation>
    </message>
    <message>
        <source>Map Source Management</source>
        <translation>地图源管理</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Scan to Add</source>
        <translation>扫码添加</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Map Source Name</source>
        <translation>地图源名称</translation>
    </message>
    <message>
        <source>Map Type</source>
        <translation>地图类型</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>Open QR Code</source>
        <translation>打开二维码</translation>
    </message>
    <message>
        <source>Image File</source>
        <translation>图片文件</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Failed to add map source. No usable map QR code detected.</source>
        <translation>添加地图源失败，未识别到可用的地图二维码。</translation>
    </message>
    <message>
        <source>The current software version is outdated. Please update and try scanning again</source>
        <translation>当前软件版本过旧，请更新后再扫码</translation>
    </message>
    <message>
        <source>确认要删除&quot;%1&quot;图源吗?</source>
        <translation>确认要删除&quot;%1&quot;图源吗?</translation>
    </message>
    <message>
        <source>删除图源后不可恢复，确认要删除吗？</source>
        <translation>删除图源后不可恢复，确认要删除吗？</translation>
    </message>
</context>
<context>
    <name>KaMapActionFormatPainter</name>
    <message>
        <source>&apos;%1&apos; is drawn by unique values: each feature takes its style from its value, so the Format Painter changes nothing in it.</source>
        <translation>“%1”按唯一值绘制：每个要素的样式由其值决定，格式刷无法更改其中的要素。</translation>
    </message>
    <message>
        <source>The Format Painter changes nothing: the features of &apos;%1&apos; share the style it took.</source>
        <translation>格式刷未做更改：“%1”的要素共用所取的样式。</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is drawn by unique values: its style cannot be painted onto one feature, so the Format Painter changes nothing.</source>
        <translation>“%1”按唯一值绘制：其样式无法刷到单个要素上，格式刷未做更改。</translation>
    </message>
    <message>
        <source>The Format Painter changes nothing: the feature clicked is not of the kind its style was taken from.</source>
        <translation>格式刷未做更改：所点要素与取样要素的几何类型不同。</translation>
    </message>
</context>
<context>
    <name>KaMapBatchMoveFeatureCommand</name>
    <message>
        <source>batch moved feature</source>
        <translation>移动要素</translation>
    </message>
</context>
<context>
    <name>KaMapDeleteVertexCommand</name>
    <message>
        <source>removed vertex</source>
        <translation>删除节点</translation>
    </message>
</context>
<context>
    <name>KaMapGeometryChangeCommand</name>
    <message>
        <source>geometry changed</source>
        <translation>修改几何</translation>
    </message>
</context>
<context>
    <name>KaMapInfo</name>
    <message>
        <source>未命名地图</source>
        <translation>未命名地图</translation>
    </message>
</context>
<context>
    <name>KaMapInsertVertexCommand</name>
    <message>
        <source>added vertex</source>
        <translation>添加节点</translation>
    </message>
</context>
<context>
    <name>KaMapKaLayersProvider</name>
    <message>
        <source>The change to the layer list</source>
        <translation>图层列表的更改</translation>
    </message>
    <message>
        <source>The order of the layer catalogue was broken (its links loop or lead nowhere); the entries it missed were put back at the end of their folder%1.</source>
        <translation>图层目录的顺序已损坏（其链接循环或指向不存在的条目）；遗漏的条目已放回其文件夹的末尾%1。</translation>
    </message>
    <message>
        <source>The order of the layer catalogue is broken (its links loop or lead nowhere) and could not be mended; the entries it misses are shown at the end of their folder%1.</source>
        <translation>图层目录的顺序已损坏（其链接循环或指向不存在的条目），且无法修复；遗漏的条目显示在其文件夹的末尾%1。</translation>
    </message>
    <message numerus="yes">
        <source>%n layer(s) stored beside the layer catalogue were missing from it and were filed again at the end of the tree: %1.</source>
        <translation>
            <numerusform>图层目录旁存放的 %n 个图层未列在目录中，已重新添加到树的末尾：%1。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n layer(s) stored beside the layer catalogue are missing from it and could not be filed again: %1.</source>
        <translation>
            <numerusform>图层目录旁存放的 %n 个图层未列在目录中，且无法重新添加：%1。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n layer catalogue entry(s) of a kind this program does not know are shown as what they hold: %1.</source>
        <translation>
            <numerusform>图层目录中有 %n 个条目的类型本程序不认识，已按其内容显示：%1。</numerusform>
        </translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>无法读取该文件</translation>
    </message>
</context>
<context>
    <name>KaMapManager</name>
    <message>
        <source>卫星影像
全国一张图</source>
        <translation>卫星影像
全国一张图</translation>
    </message>
    <message>
        <source>卫星影像
全球一张图</source>
        <translation>卫星影像
全球一张图</translation>
    </message>
    <message>
        <source>天地图</source>
        <translation>天地图</translation>
    </message>
    <message>
        <source>星图地球</source>
        <translation>星图地球</translation>
    </message>
</context>
<context>
    <name>KaMapMoveFeatureCommand</name>
    <message>
        <source>moved feature</source>
        <translation>移动要素</translation>
    </message>
</context>
<context>
    <name>KaMapMoveVertexCommand</name>
    <message>
        <source>moved vertex</source>
        <translation>移动节点</translation>
    </message>
</context>
<context>
    <name>KaMapStatusBar</name>
    <message>
        <source>Level: %1</source>
        <translation>级别：%1</translation>
    </message>
    <message>
        <source>Scale: 1 : %1</source>
        <translation>比例尺：1 : %1</translation>
    </message>
    <message>
        <source>Dem: 1 : %1</source>
        <translation>高程：1 : %1</translation>
    </message>
    <message>
        <source>Pos: %1,%2</source>
        <translation>坐标：%1,%2</translation>
    </message>
    <message>
        <source>GSD: %1</source>
        <translation>分辨率：%1</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: the server&apos;s name cannot be resolved. Check the network connection.</source>
        <translation>无法加载地图瓦片：无法解析服务器名称，请检查网络连接。</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: the server refused the connection.</source>
        <translation>无法加载地图瓦片：服务器拒绝连接。</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: no secure connection to the server.</source>
        <translation>无法加载地图瓦片：无法与服务器建立安全连接。</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: the server does not answer.</source>
        <translation>无法加载地图瓦片：服务器无响应。</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: the network cannot be reached.</source>
        <translation>无法加载地图瓦片：无法访问网络。</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: unknown server.</source>
        <translation>无法加载地图瓦片：无法解析服务器名称。</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: connection refused.</source>
        <translation>无法加载地图瓦片：服务器拒绝连接。</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: no secure connection.</source>
        <translation>无法加载地图瓦片：无法建立安全连接。</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: no answer.</source>
        <translation>无法加载地图瓦片：服务器无响应。</translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: no network.</source>
        <translation>无法加载地图瓦片：无法访问网络。</translation>
    </message>
</context>
<context>
    <name>KaMapSwitchWidget</name>
    <message>
        <source>Map</source>
        <translation>地图</translation>
    </message>
    <message>
        <source>Map type</source>
        <translation>地图类型</translation>
    </message>
    <message>
        <source>Satellite</source>
        <translation>卫星</translation>
    </message>
    <message>
        <source>Electronic</source>
        <translation>电子</translation>
    </message>
    <message>
        <source>Terrain</source>
        <translation>地形</translation>
    </message>
    <message>
        <source>Labels</source>
        <translation>注记</translation>
    </message>
    <message>
        <source>Map not available. Source automatically switched.</source>
        <translation>地图不可用，已自动切换地图源。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>KaMapTreeModel</name>
    <message>
        <source>The drop</source>
        <translation>拖放</translation>
    </message>
</context>
<context>
    <name>KaMapTreeView</name>
    <message>
        <source>目标节点是源节点的子节点</source>
        <translation>目标节点是源节点的子节点</translation>
    </message>
    <message>
        <source>The paste</source>
        <translation>粘贴</translation>
    </message>
</context>
<context>
    <name>KaMapURLInfoEditWidget</name>
    <message>
        <source>Map URL:</source>
        <translation>地图 URL：</translation>
    </message>
    <message>
        <source>(Optional)</source>
        <translation>（可选）</translation>
    </message>
    <message>
        <source>Label URL:</source>
        <translation>注记 URL：</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host：</translation>
    </message>
    <message>
        <source>Referer:</source>
        <translation>Referer：</translation>
    </message>
</context>
<context>
    <name>KaMapWidget</name>
    <message>
        <source>Access to the current map source is restricted. It will automatically switch to %1 for you.</source>
        <translation>当前地图源的访问受限，将为您自动切换到%1。</translation>
    </message>
    <message>
        <source>Tian Di Tu</source>
        <translation>天地图</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>确定要关闭吗？</source>
        <translation>确定要关闭吗？</translation>
    </message>
</context>
<context>
    <name>KaMessageBox</name>
    <message>
        <source>提示</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>KaMessageBoxClass</name>
    <message>
        <source>Don&apos;t show this again</source>
        <translation>不再提示</translation>
    </message>
    <message>
        <source>KaMessageBox</source>
        <translation>消息框</translation>
    </message>
</context>
<context>
    <name>KaOGRProvider</name>
    <message>
        <source>Value &apos;%1&apos; does not fit the integer field &apos;%2&apos;</source>
        <translation>值“%1”不能存入整数字段“%2”</translation>
    </message>
    <message>
        <source>Value &apos;%1&apos; does not fit the real field &apos;%2&apos;</source>
        <translation>值“%1”不能存入实数字段“%2”</translation>
    </message>
    <message>
        <source>Value &apos;%1&apos; does not fit the date field &apos;%2&apos;</source>
        <translation>值“%1”不能存入日期字段“%2”</translation>
    </message>
    <message>
        <source>Feature not written: %1</source>
        <translation>要素未能写入：%1</translation>
    </message>
    <message>
        <source>A geometry cannot be converted for writing</source>
        <translation>几何图形无法转换为可写入的形式</translation>
    </message>
</context>
<context>
    <name>KaPropertiesDialogClass</name>
    <message>
        <source>常规</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>样式</source>
        <translation>样式</translation>
    </message>
    <message>
        <source>气泡</source>
        <translation>气泡</translation>
    </message>
    <message>
        <source>图层名称：</source>
        <translation>图层名称：</translation>
    </message>
    <message>
        <source>属性字段</source>
        <translation>属性字段</translation>
    </message>
    <message>
        <source>名称字段：</source>
        <translation>名称字段：</translation>
    </message>
    <message>
        <source>标注字段：</source>
        <translation>标注字段：</translation>
    </message>
    <message>
        <source>最小坐标：</source>
        <translation>最小坐标：</translation>
    </message>
    <message>
        <source>最大坐标：</source>
        <translation>最大坐标：</translation>
    </message>
    <message>
        <source>可见范围：</source>
        <translation>可见范围：</translation>
    </message>
    <message>
        <source>总是显示</source>
        <translation>总是显示</translation>
    </message>
    <message>
        <source>在级别(比例)范围内显示</source>
        <translation>在级别(比例)范围内显示</translation>
    </message>
    <message>
        <source>   最小级别</source>
        <translation>   最小级别</translation>
    </message>
    <message>
        <source>   最大级别</source>
        <translation>   最大级别</translation>
    </message>
    <message>
        <source>%1级</source>
        <translation>%1级</translation>
    </message>
    <message>
        <source>    包含：</source>
        <translation>    包含：</translation>
    </message>
    <message>
        <source>创建时间：</source>
        <translation>创建时间：</translation>
    </message>
    <message>
        <source>显示内容：</source>
        <translation>显示内容：</translation>
    </message>
    <message>
        <source>属性字段值</source>
        <translation>属性字段值</translation>
    </message>
    <message>
        <source>附件图片</source>
        <translation>附件图片</translation>
    </message>
    <message>
        <source>属性字段：</source>
        <translation>属性字段：</translation>
    </message>
    <message>
        <source>所选字段的内容，将会在气泡中显示</source>
        <translation>所选字段的内容，将会在气泡中显示</translation>
    </message>
    <message>
        <source>字段内容：</source>
        <translation>字段内容：</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>文本</translation>
    </message>
    <message>
        <source>网页地址</source>
        <translation>网页地址</translation>
    </message>
    <message>
        <source>RTSP视频流地址</source>
        <translation>RTSP视频流地址</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>图层属性</source>
        <translation>图层属性</translation>
    </message>
    <message>
        <source>1比%1</source>
        <translation>1比%1</translation>
    </message>
</context>
<context>
    <name>KaSearchBar</name>
    <message>
        <source>Search Maps</source>
        <translation>搜索地图</translation>
    </message>
    <message>
        <source>The map cannot find &quot;%1&quot;</source>
        <translation>地图上找不到“%1”</translation>
    </message>
    <message>
        <source>Please enter valid characters, or try adding a city, province, or landmark.</source>
        <translation>请输入有效的字符，或尝试加上城市、省份或地标。</translation>
    </message>
    <message>
        <source>The place search cannot reach its service</source>
        <translation>地点搜索无法连接其服务</translation>
    </message>
    <message>
        <source>Check the network connection, then search again.</source>
        <translation>请检查网络连接，然后重新搜索。</translation>
    </message>
    <message>
        <source>The place search service answered with an error</source>
        <translation>地点搜索服务返回了错误</translation>
    </message>
    <message>
        <source>Search again later.</source>
        <translation>请稍后重新搜索。</translation>
    </message>
</context>
<context>
    <name>KaShownLack</name>
    <message>
        <source>%1 of the layers and folders shown</source>
        <translation>所显示图层和文件夹中的 %1 个</translation>
    </message>
    <message>
        <source>%1 of the features and %2 of the folders shown</source>
        <translation>所显示要素中的 %1 个和所显示文件夹中的 %2 个</translation>
    </message>
    <message>
        <source>%1 of the folders shown</source>
        <translation>所显示文件夹中的 %1 个</translation>
    </message>
    <message>
        <source>%1 of the features shown</source>
        <translation>所显示要素中的 %1 个</translation>
    </message>
</context>
<context>
    <name>KaSpatialiteHandler</name>
    <message>
        <source>too many open files: the program reached the system&apos;s limit of open files, so the file was not opened (it is not damaged; close other layers or programs)</source>
        <translation>打开的文件过多：程序已达到系统允许打开的文件数上限，因此未能打开该文件（文件并未损坏；请关闭其他图层或程序）</translation>
    </message>
</context>
<context>
    <name>KaTreeItemRef</name>
    <message>
        <source>it is no longer in the layer tree</source>
        <translation>它已不在图层树中</translation>
    </message>
</context>
<context>
    <name>KaUndoModel</name>
    <message>
        <source>&lt;empty&gt;</source>
        <translation>&lt;空&gt;</translation>
    </message>
</context>
<context>
    <name>KaWidgetClass</name>
    <message>
        <source>KaWidget</source>
        <translation>窗口</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>List All Tabs</source>
        <translation>列出全部标签页</translation>
    </message>
    <message>
        <source>Detach Group</source>
        <translation>分离组</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close Tab</source>
        <translation>关闭标签页</translation>
    </message>
    <message>
        <source>Error executing query: %1</source>
        <translation>执行查询出错：%1</translation>
    </message>
</context>
<context>
    <name>SARibbonColorToolButton</name>
    <message>
        <source>No Color</source>
        <translation>无颜色</translation>
    </message>
    <message>
        <source>More Colors...</source>
        <translation>更多颜色...</translation>
    </message>
</context>
<context>
    <name>kadock::AutoHideTab</name>
    <message>
        <source>Detach</source>
        <translation>分离</translation>
    </message>
    <message>
        <source>Pin To...</source>
        <translation>固定到...</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>上</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>下</translation>
    </message>
    <message>
        <source>Unpin (Dock)</source>
        <translation>取消固定（停靠）</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>kadock::DockAreaTitleBar</name>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Close Active Tab</source>
        <translation>关闭当前标签页</translation>
    </message>
    <message>
        <source>Close Group</source>
        <translation>关闭组</translation>
    </message>
    <message>
        <source>Unpin (Dock)</source>
        <translation>取消固定（停靠）</translation>
    </message>
    <message>
        <source>Pin Group</source>
        <translation>固定组</translation>
    </message>
    <message>
        <source>Pin Active Tab (Press Ctrl to Pin Group)</source>
        <translation>固定当前标签页（按住 Ctrl 固定整组）</translation>
    </message>
    <message>
        <source>Detach</source>
        <translation>分离</translation>
    </message>
    <message>
        <source>Detach Group</source>
        <translation>分离组</translation>
    </message>
    <message>
        <source>Pin Group To...</source>
        <translation>将组固定到...</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>上</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>下</translation>
    </message>
    <message>
        <source>Close Other Groups</source>
        <translation>关闭其他组</translation>
    </message>
</context>
<context>
    <name>kadock::DockManager</name>
    <message>
        <source>Show View</source>
        <translation>显示视图</translation>
    </message>
</context>
<context>
    <name>kadock::DockWidgetTab</name>
    <message>
        <source>Detach</source>
        <translation>分离</translation>
    </message>
    <message>
        <source>Pin</source>
        <translation>固定</translation>
    </message>
    <message>
        <source>Pin To...</source>
        <translation>固定到...</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>上</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>下</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Close Others</source>
        <translation>关闭其他</translation>
    </message>
</context>
</TS>
