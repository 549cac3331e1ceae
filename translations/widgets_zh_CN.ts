<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KaAttributeTableDelegate</name>
    <message>
        <source>The value</source>
        <translation>字段值</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a number, and field &quot;%2&quot; holds numbers only</source>
        <translation>“%1”不是数字，字段“%2”只能存放数字</translation>
    </message>
    <message>
        <source>%1 is beyond the range of field &quot;%2&quot;, %3 to %4</source>
        <translation>%1 超出了字段“%2”的范围（%3 至 %4）</translation>
    </message>
    <message>
        <source>%1 is too close to 0 for field &quot;%2&quot;, whose smallest number is %3</source>
        <translation>%1 过于接近 0，字段“%2”能存放的最小数为 %3</translation>
    </message>
</context>
<context>
    <name>KaAttributeTableExportPannel</name>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>This function is not supported for temporary layers</source>
        <translation>临时图层不支持此功能</translation>
    </message>
</context>
<context>
    <name>KaAttributeTableModel</name>
    <message>
        <source>Point</source>
        <translation>点</translation>
    </message>
    <message>
        <source>LineString</source>
        <translation>线</translation>
    </message>
    <message>
        <source>Polygon</source>
        <translation>面</translation>
    </message>
    <message>
        <source>MultiPoint</source>
        <translation>多点</translation>
    </message>
    <message>
        <source>MultiLineString</source>
        <translation>多线</translation>
    </message>
    <message>
        <source>MultiPolygon</source>
        <translation>多面</translation>
    </message>
    <message>
        <source>GeometryCollection</source>
        <translation>几何集合</translation>
    </message>
    <message>
        <source>CircularString</source>
        <translation>圆弧线</translation>
    </message>
    <message>
        <source>CompoundCurve</source>
        <translation>复合曲线</translation>
    </message>
    <message>
        <source>CurvePolygon</source>
        <translation>曲线面</translation>
    </message>
    <message>
        <source>MultiCurve</source>
        <translation>多曲线</translation>
    </message>
    <message>
        <source>MultiSurface</source>
        <translation>多曲面</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Shape</source>
        <translation>几何类型</translation>
    </message>
</context>
<context>
    <name>KaAttributeTableRowPannel</name>
    <message>
        <source>Flash</source>
        <translation>闪烁</translation>
    </message>
    <message>
        <source>Zoom To</source>
        <translation>缩放至</translation>
    </message>
    <message>
        <source>Pan To</source>
        <translation>平移至</translation>
    </message>
</context>
<context>
    <name>KaAttributeTableSelectDialog</name>
    <message>
        <source>Equal</source>
        <translation>等于</translation>
    </message>
    <message>
        <source>Less</source>
        <translation>小于</translation>
    </message>
    <message>
        <source>Greater</source>
        <translation>大于</translation>
    </message>
    <message>
        <source>NotEqual</source>
        <translation>不等于</translation>
    </message>
    <message>
        <source>Contains</source>
        <translation>包含</translation>
    </message>
    <message>
        <source>StartsWith</source>
        <translation>开头是</translation>
    </message>
    <message>
        <source>EndsWith</source>
        <translation>结尾是</translation>
    </message>
    <message>
        <source>And</source>
        <translation>并且</translation>
    </message>
    <message>
        <source>Or</source>
        <translation>或者</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Select by Attributes</source>
        <translation>按属性选择</translation>
    </message>
    <message>
        <source>请完善查询条件</source>
        <translation>请完善查询条件</translation>
    </message>
    <message>
        <source>No condition has been given.</source>
        <translation>尚未填写查询条件。</translation>
    </message>
    <message>
        <source>The rows show at most %1 conditions of a field and a value joined by AND or OR, without parentheses; this expression can only be edited as text.</source>
        <translation>条件行最多只能显示 %1 个由 AND 或 OR 连接、不带括号的“字段 比较 值”条件；此表达式只能按文本编辑。</translation>
    </message>
</context>
<context>
    <name>KaAttributeTableSelectPannel</name>
    <message>
        <source>Select by Attributes</source>
        <translation>按属性选择</translation>
    </message>
    <message>
        <source>Zoom To</source>
        <translation>缩放至</translation>
    </message>
    <message>
        <source>Zoom To Selection</source>
        <translation>缩放至所选</translation>
    </message>
    <message>
        <source>Pan To</source>
        <translation>平移至</translation>
    </message>
    <message>
        <source>Pan To Selection</source>
        <translation>平移至所选</translation>
    </message>
    <message>
        <source>Flash</source>
        <translation>闪烁</translation>
    </message>
</context>
<context>
    <name>KaAttributeTableStylePannel</name>
    <message>
        <source>Style</source>
        <translation>样式</translation>
    </message>
    <message>
        <source>Row Height</source>
        <translation>行高</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>标准行高</translation>
    </message>
    <message>
        <source>Double</source>
        <translation>两倍行高</translation>
    </message>
    <message>
        <source>Triple</source>
        <translation>三倍行高</translation>
    </message>
</context>
<context>
    <name>KaAttributeTableWidget</name>
    <message>
        <source>This function is not supported for temporary layers</source>
        <translation>临时图层不支持此功能</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>仅显示选中项</source>
        <translation>仅显示选中项</translation>
    </message>
    <message>
        <source>闪烁</source>
        <translation>闪烁</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>反选</source>
        <translation>反选</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>删除行</source>
        <translation>删除行</translation>
    </message>
    <message>
        <source>删除选择</source>
        <translation>删除选择</translation>
    </message>
    <message>
        <source>The features of &quot;%1&quot; could not be selected: %2.</source>
        <translation>无法选择“%1”中的要素：%2。</translation>
    </message>
</context>
<context>
    <name>KaAttributeWidget</name>
    <message>
        <source>已选择 %1 项，共 %2 项</source>
        <translation>已选择 %1 项，共 %2 项</translation>
    </message>
</context>
<context>
    <name>KaAttributeWidgetClass</name>
    <message>
        <source>KaAttributeWidget</source>
        <translation>属性表</translation>
    </message>
</context>
<context>
    <name>KaCalculateDialog</name>
    <message>
        <source>Add(+)</source>
        <translation>加(+)</translation>
    </message>
    <message>
        <source>Sub(-)</source>
        <translation>减(-)</translation>
    </message>
    <message>
        <source>multiply(%1)</source>
        <translation>乘(%1)</translation>
    </message>
    <message>
        <source>divide(%1)</source>
        <translation>除(%1)</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Equal</source>
        <translation>等于</translation>
    </message>
    <message>
        <source>Calculate Field</source>
        <translation>字段计算</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <source>Double</source>
        <translation>双精度</translation>
    </message>
    <message>
        <source>Int</source>
        <translation>整型</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>请完善算式</source>
        <translation>请完善算式</translation>
    </message>
    <message>
        <source>The expression must start with &quot;=&quot;.</source>
        <translation>算式须以“=”开头。</translation>
    </message>
    <message>
        <source>The rows show at most %1 values of the target&apos;s type joined by + - * /, without parentheses; this expression can only be edited as text.</source>
        <translation>行模式最多只能显示 %1 个与目标字段类型相符、由 + - * / 连接且不带括号的值；此算式只能按文本编辑。</translation>
    </message>
</context>
<context>
    <name>KaCalculatePannel</name>
    <message>
        <source>Calculate</source>
        <translation>计算</translation>
    </message>
    <message>
        <source>This function is not supported for temporary layers</source>
        <translation>临时图层不支持此功能</translation>
    </message>
</context>
<context>
    <name>KaColorMenu</name>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Theme Colors</source>
        <translation>主题颜色</translation>
    </message>
    <message>
        <source>Standard Colors</source>
        <translation>标准颜色</translation>
    </message>
    <message>
        <source>More Colors...</source>
        <translation>更多颜色...</translation>
    </message>
</context>
<context>
    <name>KaCommand</name>
    <message>
        <source>Calculate Field Value</source>
        <translation>计算字段值</translation>
    </message>
    <message>
        <source>The field &quot;%1&quot; could not be calculated: %2. The layer was left as it was.</source>
        <translation>无法计算字段“%1”：%2。图层保持原样。</translation>
    </message>
    <message>
        <source>the field was not found</source>
        <translation>找不到该字段</translation>
    </message>
    <message>
        <source>the field could not be added</source>
        <translation>无法添加该字段</translation>
    </message>
    <message>
        <source>the expression could not be prepared</source>
        <translation>无法准备表达式</translation>
    </message>
    <message>
        <source>feature %1: %2</source>
        <translation>要素 %1：%2</translation>
    </message>
    <message>
        <source>Layer FeatureDefn changed</source>
        <translation>修改图层字段结构</translation>
    </message>
    <message>
        <source>Layer Label Field changed</source>
        <translation>修改图层标注字段</translation>
    </message>
    <message>
        <source>Layer Field Value Changed</source>
        <translation>修改图层字段值</translation>
    </message>
    <message>
        <source>Layer Properties changed</source>
        <translation>修改图层属性</translation>
    </message>
    <message>
        <source>Layer Label Visible changed</source>
        <translation>修改图层标注可见性</translation>
    </message>
    <message>
        <source>cut</source>
        <translation>移动要素</translation>
    </message>
    <message>
        <source>Import File</source>
        <translation>导入文件</translation>
    </message>
    <message>
        <source>created Feature</source>
        <translation>新建要素</translation>
    </message>
    <message>
        <source>Restoring the rows</source>
        <translation>恢复行</translation>
    </message>
    <message>
        <source>The deletion</source>
        <translation>删除操作</translation>
    </message>
    <message>
        <source>the layer file is not open</source>
        <translation>图层文件未打开</translation>
    </message>
    <message>
        <source>The copy</source>
        <translation>复制操作</translation>
    </message>
    <message>
        <source>The new name</source>
        <translation>新名称</translation>
    </message>
    <message>
        <source>Adding the rows</source>
        <translation>添加行</translation>
    </message>
    <message>
        <source>The changed shape</source>
        <translation>修改后的形状</translation>
    </message>
    <message>
        <source>The change</source>
        <translation>此项修改</translation>
    </message>
    <message>
        <source>The field &quot;%1&quot; could not be calculated: %2. The new field could not be removed again and stays in the layer, without values.</source>
        <translation>无法计算字段“%1”：%2。新字段无法再删除，仍留在图层中，没有值。</translation>
    </message>
    <message>
        <source>The visibility change</source>
        <translation>显示状态的更改</translation>
    </message>
</context>
<context>
    <name>KaConditionDialogParts</name>
    <message>
        <source>Expression</source>
        <translation>表达式</translation>
    </message>
    <message>
        <source>Please enter your expression</source>
        <translation>请输入表达式</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The layer has no field named %1.</source>
        <translation>图层中没有名为 %1 的字段。</translation>
    </message>
    <message>
        <source>The layer has no fields named %1.</source>
        <translation>图层中没有名为 %1 的字段。</translation>
    </message>
    <message>
        <source>The expression cannot be read: %1.</source>
        <translation>表达式无法解析：%1。</translation>
    </message>
</context>
<context>
    <name>KaCreateItemGuiProvider</name>
    <message>
        <source>Add Folder</source>
        <translation>添加文件夹</translation>
    </message>
    <message>
        <source>New Layer</source>
        <translation>新建图层</translation>
    </message>
    <message>
        <source>Add Point</source>
        <translation>添加点</translation>
    </message>
    <message>
        <source>Add Line</source>
        <translation>添加线</translation>
    </message>
    <message>
        <source>Add Polygon</source>
        <translation>添加面</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>FeatureFolder</source>
        <translation>要素文件夹</translation>
    </message>
    <message>
        <source>Add Feature Folder</source>
        <translation>添加要素文件夹</translation>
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
        <source>Zoom To Layer</source>
        <translation>缩放至图层</translation>
    </message>
    <message>
        <source>Open Attribute Table</source>
        <translation>打开属性表</translation>
    </message>
    <message>
        <source>Locate</source>
        <translation>定位</translation>
    </message>
    <message>
        <source>Style Settings</source>
        <translation>样式设置</translation>
    </message>
    <message>
        <source>Continue Drawing</source>
        <translation>继续绘制</translation>
    </message>
    <message>
        <source>Forward Drawing</source>
        <translation>正向绘制</translation>
    </message>
    <message>
        <source>Reverse Drawing</source>
        <translation>反向绘制</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
</context>
<context>
    <name>KaExportPropertyDialog</name>
    <message>
        <source>Export Extent:</source>
        <translation>导出范围：</translation>
    </message>
    <message>
        <source>Export Feature</source>
        <translation>导出要素</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>All Features</source>
        <translation>全部要素</translation>
    </message>
    <message>
        <source>Selected Features</source>
        <translation>所选要素</translation>
    </message>
    <message>
        <source>ESRI Shapefiles</source>
        <translation>ESRI Shapefile 文件</translation>
    </message>
    <message>
        <source>Comma Separated Value</source>
        <translation>CSV 逗号分隔值文件</translation>
    </message>
    <message>
        <source>Choose a Location</source>
        <translation>选择位置</translation>
    </message>
    <message>
        <source>Please choose a path to export the file</source>
        <translation>请选择导出文件的路径</translation>
    </message>
    <message>
        <source>Unsupported export format: this format is not currently supported</source>
        <translation>不支持的导出格式：暂不支持该格式</translation>
    </message>
    <message>
        <source>The selected path is not writable</source>
        <translation>所选路径不可写</translation>
    </message>
    <message>
        <source>%1 already exists. Do you want to replace it?</source>
        <translation>%1 已存在，是否替换？</translation>
    </message>
    <message>
        <source>%1 Completed. A shapefile keeps only the date: the time of day in %2 was not written.</source>
        <translation>%1完成。Shapefile 只保存日期：%2 中的时间未写入。</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>文件：</translation>
    </message>
    <message>
        <source>%1 Completed.</source>
        <translation>%1完成。</translation>
    </message>
    <message>
        <source>%1 Failed: %2</source>
        <translation>%1失败：%2</translation>
    </message>
    <message>
        <source>%1 Failed. Layer &apos;%2&apos;: %3</source>
        <translation>%1失败。图层“%2”：%3</translation>
    </message>
    <message>
        <source>(no name)</source>
        <translation>（无名称）</translation>
    </message>
    <message>
        <source>%1 as %2</source>
        <translation>%1 存为 %2</translation>
    </message>
    <message>
        <source> Fields stored under another name: %1.</source>
        <translation>以其他名称存储的字段：%1。</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
</context>
<context>
    <name>KaFailureNotice</name>
    <message>
        <source>the file refused the change</source>
        <translation>文件拒绝了此更改</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
</context>
<context>
    <name>KaFieldDefnEditDialog</name>
    <message>
        <source>Int</source>
        <translation>整型</translation>
    </message>
    <message>
        <source>Double</source>
        <translation>双精度</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancle</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>[%1] Fields</source>
        <translation>[%1] 字段</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>New Field</source>
        <translation>新建字段</translation>
    </message>
    <message>
        <source>New Field %1</source>
        <translation>新建字段 %1</translation>
    </message>
    <message>
        <source>操作无法完成，已存在 %1 属性字段</source>
        <translation>操作无法完成，已存在 %1 属性字段</translation>
    </message>
    <message>
        <source>操作无法完成，因为&quot;%1&quot;字段已用于要素名称显示</source>
        <translation>操作无法完成，因为&quot;%1&quot;字段已用于要素名称显示</translation>
    </message>
    <message>
        <source>字段&quot;%1&quot;已用于地图标注显示，确定要删除吗？</source>
        <translation>字段&quot;%1&quot;已用于地图标注显示，确定要删除吗？</translation>
    </message>
    <message>
        <source>删除&quot;%1&quot;字段，将导致该字段的数据丢失，确认要删除吗？</source>
        <translation>删除&quot;%1&quot;字段，将导致该字段的数据丢失，确认要删除吗？</translation>
    </message>
    <message>
        <source>删除字段将导致数据丢失，确认要删除这 %1 项吗？</source>
        <translation>删除字段将导致数据丢失，确认要删除这 %1 项吗？</translation>
    </message>
    <message>
        <source>操作无法完成，属性字段名不能为空</source>
        <translation>操作无法完成，属性字段名不能为空</translation>
    </message>
</context>
<context>
    <name>KaFieldPannel</name>
    <message>
        <source>Field</source>
        <translation>字段</translation>
    </message>
</context>
<context>
    <name>KaFieldTableDelegate</name>
    <message>
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message>
        <source>Double</source>
        <translation>双精度</translation>
    </message>
    <message>
        <source>Int</source>
        <translation>整型</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
</context>
<context>
    <name>KaFileFormRows</name>
    <message>
        <source>Projection:</source>
        <translation>投影：</translation>
    </message>
    <message>
        <source>Encoding:</source>
        <translation>编码：</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>WGS84</source>
        <translation>WGS84</translation>
    </message>
    <message>
        <source>Mercator</source>
        <translation>墨卡托</translation>
    </message>
</context>
<context>
    <name>KaFormatPainterAction</name>
    <message>
        <source>Format Painter</source>
        <translation>格式刷</translation>
    </message>
</context>
<context>
    <name>KaImportExportGuiProvider</name>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
</context>
<context>
    <name>KaImportPropertyDialog</name>
    <message>
        <source>Import File</source>
        <translation>导入文件</translation>
    </message>
    <message>
        <source>Choose a file</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>ESRI Shapefiles</source>
        <translation>ESRI Shapefile 文件</translation>
    </message>
    <message>
        <source>Please choose a path to import the file</source>
        <translation>请选择要导入的文件路径</translation>
    </message>
    <message>
        <source>The target file does not exist. Please verify that the path is correct</source>
        <translation>目标文件不存在，请检查路径是否正确</translation>
    </message>
    <message>
        <source>Importing the current file type is not supported</source>
        <translation>不支持导入当前文件类型</translation>
    </message>
    <message>
        <source>File Path:</source>
        <translation>文件路径：</translation>
    </message>
    <message>
        <source>Unnamed system</source>
        <translation>未命名的坐标系</translation>
    </message>
    <message>
        <source>%1 (as the file defines it)</source>
        <translation>%1（按文件的定义）</translation>
    </message>
    <message>
        <source>The file&apos;s system is not understood</source>
        <translation>无法识别文件的坐标系</translation>
    </message>
</context>
<context>
    <name>KaImportTask</name>
    <message>
        <source>%1 features imported, %2 skipped</source>
        <translation>已导入 %1 个要素，跳过 %2 个</translation>
    </message>
    <message>
        <source>fields the layer lacks were left out: %1</source>
        <translation>图层没有的字段未导入：%1</translation>
    </message>
    <message>
        <source>%1 as %2</source>
        <translation>%1 存为 %2</translation>
    </message>
    <message>
        <source>fields stored under another name: %1</source>
        <translation>以其他名称存储的字段：%1</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2 个）</translation>
    </message>
    <message>
        <source>values the field cannot hold were left empty: %1</source>
        <translation>字段无法容纳的值已留空：%1</translation>
    </message>
    <message>
        <source>%1 features imported</source>
        <translation>已导入 %1 个要素</translation>
    </message>
    <message>
        <source>; </source>
        <translation>；</translation>
    </message>
    <message>
        <source>field names %1 cannot decode were kept as far as they decode: %2</source>
        <translation>%1 无法解码的字段名已尽量保留：%2</translation>
    </message>
    <message>
        <source>values %1 cannot decode were kept as far as they decode: %2</source>
        <translation>%1 无法解码的值已尽量保留：%2</translation>
    </message>
    <message>
        <source>the layer file could not be made</source>
        <translation>无法创建图层文件</translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>无法读取该文件</translation>
    </message>
    <message>
        <source>its coordinates cannot be brought into the layer&apos;s system</source>
        <translation>其坐标无法转换到图层的坐标系</translation>
    </message>
    <message>
        <source>the file or the layer cannot be read</source>
        <translation>无法读取该文件或图层</translation>
    </message>
    <message>
        <source>shapes the layer cannot hold were left out: %1</source>
        <translation>图层无法容纳的图形未导入：%1</translation>
    </message>
    <message>
        <source>shapes without a record in the .dbf were left out: %1</source>
        <translation>在 .dbf 中没有记录的图形未导入：%1</translation>
    </message>
</context>
<context>
    <name>KaLabelAppliedToCommand</name>
    <message>
        <source>Lable Applied To</source>
        <translation>标注应用到</translation>
    </message>
</context>
<context>
    <name>KaLabelPannelChangedCommand</name>
    <message>
        <source>label changed</source>
        <translation>修改标注</translation>
    </message>
</context>
<context>
    <name>KaLabelPlacementChangedCommand</name>
    <message>
        <source>label placement changed</source>
        <translation>修改标注位置</translation>
    </message>
</context>
<context>
    <name>KaLabelPlacementPannel</name>
    <message>
        <source>Left Top</source>
        <translation>左上</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>上</translation>
    </message>
    <message>
        <source>Right Top</source>
        <translation>右上</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>居中</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右</translation>
    </message>
    <message>
        <source>Left Bottom</source>
        <translation>左下</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>下</translation>
    </message>
    <message>
        <source>Right Bottom</source>
        <translation>右下</translation>
    </message>
    <message>
        <source>Along Line</source>
        <translation>沿线</translation>
    </message>
    <message>
        <source>Above Line</source>
        <translation>线上方</translation>
    </message>
    <message>
        <source>Below Line</source>
        <translation>线下方</translation>
    </message>
    <message>
        <source>Curve Along Line</source>
        <translation>沿线弯曲</translation>
    </message>
    <message>
        <source>Curve Above Line</source>
        <translation>线上方弯曲</translation>
    </message>
    <message>
        <source>Curve Below Line</source>
        <translation>线下方弯曲</translation>
    </message>
    <message>
        <source>Horizontal</source>
        <translation>水平</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Point Label Placement</source>
        <translation>点标注位置</translation>
    </message>
    <message>
        <source>Line Label Placement</source>
        <translation>线标注位置</translation>
    </message>
    <message>
        <source>Polygon Label Placement</source>
        <translation>面标注位置</translation>
    </message>
</context>
<context>
    <name>KaLabelingPannel</name>
    <message>
        <source>The font &quot;%1&quot; is not installed.</source>
        <translation>未安装字体“%1”。</translation>
    </message>
    <message>
        <source>Label Symbols</source>
        <translation>标注样式</translation>
    </message>
    <message>
        <source>Font Size Increase</source>
        <translation>增大字号</translation>
    </message>
    <message>
        <source>Font Size Decrease</source>
        <translation>减小字号</translation>
    </message>
    <message>
        <source>Bold</source>
        <translation>加粗</translation>
    </message>
    <message>
        <source>Italic</source>
        <translation>倾斜</translation>
    </message>
    <message>
        <source>Underline</source>
        <translation>下划线</translation>
    </message>
    <message>
        <source>Strikeout</source>
        <translation>删除线</translation>
    </message>
</context>
<context>
    <name>KaLayerLabelPannel</name>
    <message>
        <source>Visible Feature Label</source>
        <translation>显示要素标注</translation>
    </message>
    <message>
        <source>Filed</source>
        <translation>字段</translation>
    </message>
    <message>
        <source>Layer Properties</source>
        <translation>图层属性</translation>
    </message>
</context>
<context>
    <name>KaLayerPropertiesDialog</name>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>[%1] Layer Properties</source>
        <translation>[%1] 图层属性</translation>
    </message>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Style</source>
        <translation>样式</translation>
    </message>
    <message>
        <source>Bubble</source>
        <translation>气泡</translation>
    </message>
</context>
<context>
    <name>KaLayerPropertiesPannel</name>
    <message>
        <source>Attribute</source>
        <translation>属性表</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>字段</translation>
    </message>
</context>
<context>
    <name>KaLayerPropertiesWidget</name>
    <message>
        <source>%1 Level</source>
        <translation>%1 级</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>字段</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <source>Name Field:</source>
        <translation>名称字段：</translation>
    </message>
    <message>
        <source>Min Bound:</source>
        <translation>最小边界：</translation>
    </message>
    <message>
        <source>Max Bound:</source>
        <translation>最大边界：</translation>
    </message>
    <message>
        <source>Show layer at all levels</source>
        <translation>在所有级别显示图层</translation>
    </message>
    <message>
        <source>Show layer between these levels only</source>
        <translation>仅在以下级别之间显示图层</translation>
    </message>
    <message>
        <source>Visible Level:</source>
        <translation>可见级别：</translation>
    </message>
    <message>
        <source>Min Level:</source>
        <translation>最小级别：</translation>
    </message>
    <message>
        <source>Max Level:</source>
        <translation>最大级别：</translation>
    </message>
    <message>
        <source>Contains:</source>
        <translation>包含：</translation>
    </message>
    <message>
        <source>Created:</source>
        <translation>创建时间：</translation>
    </message>
    <message>
        <source>%1 Features</source>
        <translation>%1 个要素</translation>
    </message>
    <message>
        <source>, %1 Folders</source>
        <translation>，%1 个文件夹</translation>
    </message>
</context>
<context>
    <name>KaLayerRendererChangedCommand</name>
    <message>
        <source>Layer renderer changed</source>
        <translation>修改图层渲染</translation>
    </message>
</context>
<context>
    <name>KaLayerSymbologyPannel</name>
    <message>
        <source>Random</source>
        <translation>随机</translation>
    </message>
    <message>
        <source>Group Field:</source>
        <translation>分组字段：</translation>
    </message>
    <message>
        <source>Color Palette:</source>
        <translation>色带：</translation>
    </message>
    <message>
        <source>Draw using single symbol.</source>
        <translation>使用单一符号绘制。</translation>
    </message>
    <message>
        <source>Draw categories using unique values of one or multiple fields.</source>
        <translation>按一个或多个字段的唯一值分类绘制。</translation>
    </message>
    <message>
        <source>Single Symbol</source>
        <translation>单一符号</translation>
    </message>
    <message>
        <source>Unique Values</source>
        <translation>唯一值</translation>
    </message>
    <message>
        <source>Symbolize your layer using one symbol</source>
        <translation>用一个符号表示图层</translation>
    </message>
    <message>
        <source>Symbolize your layer by category</source>
        <translation>按类别表示图层</translation>
    </message>
    <message>
        <source>Symbology</source>
        <translation>符号系统</translation>
    </message>
    <message>
        <source>More than %1 unique values were found. Do you want to generate the full list of unique values?</source>
        <translation>找到超过 %1 个唯一值，是否生成完整的唯一值列表？</translation>
    </message>
</context>
<context>
    <name>KaMapAddFeatureCommand2</name>
    <message>
        <source>created Feature</source>
        <translation>新建要素</translation>
    </message>
</context>
<context>
    <name>KaMapCreateFolderOrLayer</name>
    <message>
        <source>New Folder</source>
        <translation>新建文件夹</translation>
    </message>
    <message>
        <source>Layer Name:</source>
        <translation>图层名称：</translation>
    </message>
    <message>
        <source>New Mixed Layer</source>
        <translation>新建混合图层</translation>
    </message>
    <message>
        <source>Mixed Layer</source>
        <translation>混合图层</translation>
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
        <source>Enter Name:</source>
        <translation>输入名称：</translation>
    </message>
    <message>
        <source>Layer Type:</source>
        <translation>图层类型：</translation>
    </message>
    <message>
        <source>Attribute</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The name cannot be empty.</source>
        <translation>名称不能为空。</translation>
    </message>
    <message>
        <source>The name cannot be longer than %1 characters.</source>
        <translation>名称不能超过 %1 个字符。</translation>
    </message>
    <message>
        <source>New Point Layer</source>
        <translation>新建点图层</translation>
    </message>
    <message>
        <source>New Line Layer</source>
        <translation>新建线图层</translation>
    </message>
    <message>
        <source>New Polygon Layer</source>
        <translation>新建面图层</translation>
    </message>
    <message>
        <source>切换图层类型，将丢失当前图层新添加的字段，确认要切换吗？</source>
        <translation>切换图层类型，将丢失当前图层新添加的字段，确认要切换吗？</translation>
    </message>
</context>
<context>
    <name>KaMapDelFeatureCommand2</name>
    <message>
        <source>removed feature</source>
        <translation>删除要素</translation>
    </message>
</context>
<context>
    <name>KaMapFeatureClipboard</name>
    <message>
        <source>Only features of layers in the layer list can be pasted; features of temporary layers cannot. Nothing was pasted.</source>
        <translation>只能粘贴图层列表中图层的要素，临时图层的要素不能粘贴。未粘贴任何内容。</translation>
    </message>
    <message>
        <source>a point layer holds only points</source>
        <translation>点图层只能包含点</translation>
    </message>
    <message>
        <source>a line layer holds only lines</source>
        <translation>线图层只能包含线</translation>
    </message>
    <message>
        <source>a polygon layer holds only polygons</source>
        <translation>面图层只能包含面</translation>
    </message>
    <message>
        <source>The paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Removing the cut features</source>
        <translation>移除剪切的要素</translation>
    </message>
</context>
<context>
    <name>KaMapMoveItemsCommand</name>
    <message>
        <source>cut</source>
        <translation>移动要素</translation>
    </message>
    <message>
        <source>copy</source>
        <translation>复制要素</translation>
    </message>
    <message>
        <source>The cut features</source>
        <translation>剪切的要素</translation>
    </message>
</context>
<context>
    <name>KaMapPasteFeaturesCommand</name>
    <message>
        <source>copy</source>
        <translation>复制要素</translation>
    </message>
    <message>
        <source>cut</source>
        <translation>移动要素</translation>
    </message>
    <message>
        <source>Removing the cut features</source>
        <translation>移除剪切的要素</translation>
    </message>
    <message>
        <source>the layer file is not open</source>
        <translation>图层文件未打开</translation>
    </message>
</context>
<context>
    <name>KaMapTempItemProvider</name>
    <message>
        <source>TempLayer</source>
        <translation>临时图层</translation>
    </message>
    <message>
        <source>%1 could not be opened. Make sure each shapefile is whole and has its .shx and .dbf files beside it.</source>
        <translation>无法打开 %1。请确认每个 Shapefile 文件完整，且旁边有对应的 .shx 和 .dbf 文件。</translation>
    </message>
    <message>
        <source>%1 is not a shapefile; only shapefiles (.shp) can be opened.</source>
        <translation>%1 不是 Shapefile 文件，只能打开 Shapefile（.shp）文件。</translation>
    </message>
    <message>
        <source>%1 are not shapefiles; only shapefiles (.shp) can be opened.</source>
        <translation>%1 不是 Shapefile 文件，只能打开 Shapefile（.shp）文件。</translation>
    </message>
</context>
<context>
    <name>KaMapTreeWidget</name>
    <message>
        <source>Temporary layer is in read-only mode and cannot edit features.</source>
        <translation>临时图层为只读，不能编辑要素。</translation>
    </message>
    <message>
        <source>select layerItem file</source>
        <translation>选择图层文件</translation>
    </message>
    <message>
        <source>ESRI Shapefiles</source>
        <translation>ESRI Shapefile 文件</translation>
    </message>
    <message>
        <source>Create Layer</source>
        <translation>新建图层</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>%1.shp holds features of another kind than the layer and cannot be imported into it.</source>
        <translation>%1.shp 中的要素类型与该图层不同，无法导入。</translation>
    </message>
    <message>
        <source>%1.shp cannot be imported: the projection its .prj file gives cannot be understood.</source>
        <translation>%1.shp 无法导入：无法识别其 .prj 文件给出的投影。</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message numerus="yes">
        <source>有%1个字段不匹配，是否继续？</source>
        <translation>
            <numerusform>有%1个字段不匹配，是否继续？</numerusform>
        </translation>
    </message>
    <message>
        <source>当前功能即将开放，敬请期待。</source>
        <translation>当前功能即将开放，敬请期待。</translation>
    </message>
    <message>
        <source>%1.shp无法导入，请确认文件完整后再导入</source>
        <translation>%1.shp无法导入，请确认文件完整后再导入</translation>
    </message>
    <message>
        <source>%1.shp缺少shx必要文件，请确认文件完整后再导入</source>
        <translation>%1.shp缺少shx必要文件，请确认文件完整后再导入</translation>
    </message>
    <message>
        <source>%1.shp缺少dbf必要文件，请确认文件完整后再导入</source>
        <translation>%1.shp缺少dbf必要文件，请确认文件完整后再导入</translation>
    </message>
    <message>
        <source>%1.shp缺少shx、dbf必要文件，请确认文件完整后再导入</source>
        <translation>%1.shp缺少shx、dbf必要文件，请确认文件完整后再导入</translation>
    </message>
    <message>
        <source>%1.shp could not be imported: %2</source>
        <translation>%1.shp无法导入：%2</translation>
    </message>
    <message>
        <source>%1.shp was imported: %2</source>
        <translation>%1.shp已导入：%2</translation>
    </message>
    <message>
        <source>the layer &quot;%1&quot; does not take imported features</source>
        <translation>图层“%1”不接受导入的要素</translation>
    </message>
    <message>
        <source>Importing %1</source>
        <translation>导入%1</translation>
    </message>
</context>
<context>
    <name>KaMapVectorItemProvider</name>
    <message>
        <source>KaLayer</source>
        <translation>我的图层</translation>
    </message>
</context>
<context>
    <name>KaNumberInputDialog</name>
    <message>
        <source>Input number Dialog</source>
        <translation>输入数字</translation>
    </message>
    <message>
        <source>Number：</source>
        <translation>数字：</translation>
    </message>
</context>
<context>
    <name>KaOperatorGuiProvider</name>
    <message>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Delete All</source>
        <translation>全部删除</translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>全部清除</translation>
    </message>
    <message>
        <source>Collapse All</source>
        <translation>全部折叠</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
</context>
<context>
    <name>KaProgressManagerBar</name>
    <message>
        <source>%1 Completed</source>
        <translation>%1已完成</translation>
    </message>
    <message>
        <source>%1 Failed</source>
        <translation>%1失败</translation>
    </message>
</context>
<context>
    <name>KaPropertiesGuiProvider</name>
    <message>
        <source>Properties</source>
        <translation>属性</translation>
    </message>
</context>
<context>
    <name>KaSelectFeaturePannel</name>
    <message>
        <source>Location</source>
        <translation>定位</translation>
    </message>
    <message>
        <source>Location to select features.</source>
        <translation>定位到所选要素。</translation>
    </message>
    <message>
        <source>MixedLayer_Point</source>
        <translation>混合图层点</translation>
    </message>
    <message>
        <source>MixedLayer_Line</source>
        <translation>混合图层线</translation>
    </message>
    <message>
        <source>MixedLayer_Polygon</source>
        <translation>混合图层面</translation>
    </message>
    <message>
        <source>PointLayer_Point</source>
        <translation>点图层点</translation>
    </message>
    <message>
        <source>LinestringLayer_Line</source>
        <translation>线图层线</translation>
    </message>
    <message>
        <source>PolygonLayer_Polygon</source>
        <translation>面图层面</translation>
    </message>
    <message>
        <source>AllFeature</source>
        <translation>全部要素</translation>
    </message>
</context>
<context>
    <name>KaStyleAppliedToPannel</name>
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
        <source>Apply symbol to sibling %1 features</source>
        <translation>将符号应用到同级%1要素</translation>
    </message>
    <message>
        <source>Apply symbol to all %1 features</source>
        <translation>将符号应用到全部%1要素</translation>
    </message>
    <message>
        <source>Apply labeling to sibling %1 features</source>
        <translation>将标注应用到同级%1要素</translation>
    </message>
    <message>
        <source>Apply labeling to all %1 features</source>
        <translation>将标注应用到全部%1要素</translation>
    </message>
    <message>
        <source>Applied To</source>
        <translation>应用到</translation>
    </message>
    <message>
        <source>Apply to sibling features</source>
        <translation>应用到同级要素</translation>
    </message>
    <message>
        <source>Apply to layer</source>
        <translation>应用到图层</translation>
    </message>
    <message>
        <source>Sibling %1 Features</source>
        <translation>同级%1要素</translation>
    </message>
    <message>
        <source>All %1 Features</source>
        <translation>全部%1要素</translation>
    </message>
</context>
<context>
    <name>KaStylePresets</name>
    <message>
        <source>默认</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>欧洲</source>
        <translation>欧洲</translation>
    </message>
    <message>
        <source>中华人民共和国</source>
        <translation>中华人民共和国</translation>
    </message>
    <message>
        <source>巴黎</source>
        <translation>巴黎</translation>
    </message>
    <message>
        <source>开普敦</source>
        <translation>开普敦</translation>
    </message>
    <message>
        <source>黑道达</source>
        <translation>黑道达</translation>
    </message>
    <message>
        <source>哈希克</source>
        <translation>哈希克</translation>
    </message>
    <message>
        <source>北京</source>
        <translation>北京</translation>
    </message>
    <message>
        <source>湖北省</source>
        <translation>湖北省</translation>
    </message>
    <message>
        <source>石家庄市</source>
        <translation>石家庄市</translation>
    </message>
    <message>
        <source>保定市</source>
        <translation>保定市</translation>
    </message>
    <message>
        <source>任丘市</source>
        <translation>任丘市</translation>
    </message>
    <message>
        <source>青山乡</source>
        <translation>青山乡</translation>
    </message>
    <message>
        <source>北京西站</source>
        <translation>北京西站</translation>
    </message>
    <message>
        <source>首都机场</source>
        <translation>首都机场</translation>
    </message>
    <message>
        <source>周口店遗址</source>
        <translation>周口店遗址</translation>
    </message>
    <message>
        <source>张家界景区</source>
        <translation>张家界景区</translation>
    </message>
    <message>
        <source>洪泽湖</source>
        <translation>洪泽湖</translation>
    </message>
    <message>
        <source>西沙群岛</source>
        <translation>西沙群岛</translation>
    </message>
    <message>
        <source>continent</source>
        <translation>州注记</translation>
    </message>
    <message>
        <source>country</source>
        <translation>国家注记</translation>
    </message>
    <message>
        <source>capital</source>
        <translation>国外首都</translation>
    </message>
    <message>
        <source>abroad large city</source>
        <translation>国外重要城市</translation>
    </message>
    <message>
        <source>abroad province capital</source>
        <translation>国外一级行政中心</translation>
    </message>
    <message>
        <source>abroad county</source>
        <translation>国外一般城镇</translation>
    </message>
    <message>
        <source>china capital</source>
        <translation>中国首都</translation>
    </message>
    <message>
        <source>province</source>
        <translation>省</translation>
    </message>
    <message>
        <source>province capital</source>
        <translation>省会</translation>
    </message>
    <message>
        <source>district</source>
        <translation>地级市</translation>
    </message>
    <message>
        <source>county</source>
        <translation>县级市</translation>
    </message>
    <message>
        <source>town</source>
        <translation>乡镇</translation>
    </message>
    <message>
        <source>railway station</source>
        <translation>火车站</translation>
    </message>
    <message>
        <source>airport</source>
        <translation>飞机场</translation>
    </message>
    <message>
        <source>historic</source>
        <translation>古迹、遗址</translation>
    </message>
    <message>
        <source>leisure</source>
        <translation>休闲娱乐、景区</translation>
    </message>
    <message>
        <source>water</source>
        <translation>水系</translation>
    </message>
    <message>
        <source>islands</source>
        <translation>岛屿</translation>
    </message>
    <message>
        <source>ylw-pushpin</source>
        <translation>黄色图钉</translation>
    </message>
    <message>
        <source>blue-pushpin</source>
        <translation>蓝色图钉</translation>
    </message>
    <message>
        <source>grn-pushpin</source>
        <translation>绿色图钉</translation>
    </message>
    <message>
        <source>ltblu-pushpin</source>
        <translation>浅蓝色图钉</translation>
    </message>
    <message>
        <source>pink-pushpin</source>
        <translation>粉色图钉</translation>
    </message>
    <message>
        <source>purple-pushpin</source>
        <translation>紫色图钉</translation>
    </message>
    <message>
        <source>red-pushpin</source>
        <translation>红色图钉</translation>
    </message>
    <message>
        <source>wht-pushpin</source>
        <translation>白色图钉</translation>
    </message>
    <message>
        <source>Med_Blue</source>
        <translation>暗蓝色</translation>
    </message>
    <message>
        <source>Lt_Orange</source>
        <translation>浅橙色</translation>
    </message>
    <message>
        <source>Med_Green</source>
        <translation>暗绿色</translation>
    </message>
    <message>
        <source>Med_Yellow</source>
        <translation>暗黄色</translation>
    </message>
</context>
<context>
    <name>KaSymbolAppliedToCommand</name>
    <message>
        <source>Symbol Applied To</source>
        <translation>符号应用到</translation>
    </message>
</context>
<context>
    <name>KaSymbolPannel</name>
    <message>
        <source>Point Symbols</source>
        <translation>点符号</translation>
    </message>
    <message>
        <source>Line Symbols</source>
        <translation>线符号</translation>
    </message>
    <message>
        <source>Polygon Symbols</source>
        <translation>面符号</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <source>Feature Size</source>
        <translation>要素大小</translation>
    </message>
    <message>
        <source>Feature Width</source>
        <translation>要素宽度</translation>
    </message>
    <message>
        <source>Customize...</source>
        <translation>自定义...</translation>
    </message>
    <message>
        <source>Customize Size</source>
        <translation>自定义大小</translation>
    </message>
    <message>
        <source>Customize Width</source>
        <translation>自定义宽度</translation>
    </message>
    <message>
        <source>Size: </source>
        <translation>大小：</translation>
    </message>
    <message>
        <source>Width: </source>
        <translation>宽度：</translation>
    </message>
    <message>
        <source>FillColor</source>
        <translation>填充颜色</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>颜色</translation>
    </message>
    <message>
        <source>Outline Color</source>
        <translation>轮廓颜色</translation>
    </message>
</context>
<context>
    <name>KaSymbolPannelChangedCommand</name>
    <message>
        <source>symbol changed</source>
        <translation>修改符号</translation>
    </message>
</context>
<context>
    <name>KaUniqueValuePannel</name>
    <message>
        <source>Value:</source>
        <translation>值：</translation>
    </message>
    <message>
        <source>Count:</source>
        <translation>数量：</translation>
    </message>
    <message>
        <source>Other Value</source>
        <translation>其他值</translation>
    </message>
</context>
<context>
    <name>KaVectorLayerItemPrivate</name>
    <message>
        <source>Other</source>
        <translation>其他</translation>
    </message>
</context>
</TS>
