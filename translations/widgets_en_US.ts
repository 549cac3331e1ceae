<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>KaAttributeTableDelegate</name>
    <message>
        <source>The value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a number, and field &quot;%2&quot; holds numbers only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is beyond the range of field &quot;%2&quot;, %3 to %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is too close to 0 for field &quot;%2&quot;, whose smallest number is %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaAttributeTableExportPannel</name>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This function is not supported for temporary layers</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaAttributeTableModel</name>
    <message>
        <source>Point</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LineString</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>Polygon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MultiPoint</source>
        <translation>Multipoint</translation>
    </message>
    <message>
        <source>MultiLineString</source>
        <translation>Multiline</translation>
    </message>
    <message>
        <source>MultiPolygon</source>
        <translation>Multipolygon</translation>
    </message>
    <message>
        <source>GeometryCollection</source>
        <translation>Geometry Collection</translation>
    </message>
    <message>
        <source>CircularString</source>
        <translation>Circular Arc</translation>
    </message>
    <message>
        <source>CompoundCurve</source>
        <translation>Compound Curve</translation>
    </message>
    <message>
        <source>CurvePolygon</source>
        <translation>Curved Polygon</translation>
    </message>
    <message>
        <source>MultiCurve</source>
        <translation>Multicurve</translation>
    </message>
    <message>
        <source>MultiSurface</source>
        <translation>Multisurface</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shape</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaAttributeTableRowPannel</name>
    <message>
        <source>Flash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pan To</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaAttributeTableSelectDialog</name>
    <message>
        <source>Equal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Less</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Greater</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NotEqual</source>
        <translation>Not Equal</translation>
    </message>
    <message>
        <source>Contains</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>StartsWith</source>
        <translation>Starts With</translation>
    </message>
    <message>
        <source>EndsWith</source>
        <translation>Ends With</translation>
    </message>
    <message>
        <source>And</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Or</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select by Attributes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请完善查询条件</source>
        <translation>Please complete the query condition</translation>
    </message>
    <message>
        <source>No condition has been given.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The rows show at most %1 conditions of a field and a value joined by AND or OR, without parentheses; this expression can only be edited as text.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaAttributeTableSelectPannel</name>
    <message>
        <source>Select by Attributes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom To Selection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pan To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pan To Selection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flash</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaAttributeTableStylePannel</name>
    <message>
        <source>Style</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Row Height</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Double</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Triple</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaAttributeTableWidget</name>
    <message>
        <source>This function is not supported for temporary layers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>仅显示选中项</source>
        <translation>Show Selected Only</translation>
    </message>
    <message>
        <source>闪烁</source>
        <translation>Flash</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>反选</source>
        <translation>Invert Selection</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>删除行</source>
        <translation>Delete Row</translation>
    </message>
    <message>
        <source>删除选择</source>
        <translation>Delete Selection</translation>
    </message>
    <message>
        <source>The features of &quot;%1&quot; could not be selected: %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaAttributeWidget</name>
    <message>
        <source>已选择 %1 项，共 %2 项</source>
        <translation>%1 of %2 selected</translation>
    </message>
</context>
<context>
    <name>KaAttributeWidgetClass</name>
    <message>
        <source>KaAttributeWidget</source>
        <translation>Attribute Table</translation>
    </message>
</context>
<context>
    <name>KaCalculateDialog</name>
    <message>
        <source>Add(+)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sub(-)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>multiply(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>divide(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Equal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calculate Field</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Double</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Int</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请完善算式</source>
        <translation>Please complete the expression</translation>
    </message>
    <message>
        <source>The expression must start with &quot;=&quot;.</source>
        <translation>The expression must start with &quot;=&quot;.</translation>
    </message>
    <message>
        <source>The rows show at most %1 values of the target&apos;s type joined by + - * /, without parentheses; this expression can only be edited as text.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaCalculatePannel</name>
    <message>
        <source>Calculate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This function is not supported for temporary layers</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaColorMenu</name>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Theme Colors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard Colors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More Colors...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaCommand</name>
    <message>
        <source>Calculate Field Value</source>
        <translation>Calculate field values</translation>
    </message>
    <message>
        <source>The field &quot;%1&quot; could not be calculated: %2. The layer was left as it was.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the field was not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the field could not be added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the expression could not be prepared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>feature %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layer FeatureDefn changed</source>
        <translation>Change layer fields</translation>
    </message>
    <message>
        <source>Layer Label Field changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layer Field Value Changed</source>
        <translation>Change field value</translation>
    </message>
    <message>
        <source>Layer Properties changed</source>
        <translation>Change layer properties</translation>
    </message>
    <message>
        <source>Layer Label Visible changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cut</source>
        <translation>Move features</translation>
    </message>
    <message>
        <source>Import File</source>
        <translation>Import file</translation>
    </message>
    <message>
        <source>created Feature</source>
        <translation>Create feature</translation>
    </message>
    <message>
        <source>Restoring the rows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The deletion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the layer file is not open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adding the rows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The changed shape</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The field &quot;%1&quot; could not be calculated: %2. The new field could not be removed again and stays in the layer, without values.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The visibility change</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaConditionDialogParts</name>
    <message>
        <source>Expression</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter your expression</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The layer has no field named %1.</source>
        <translation>The layer has no field named %1.</translation>
    </message>
    <message>
        <source>The layer has no fields named %1.</source>
        <translation>The layer has no fields named %1.</translation>
    </message>
    <message>
        <source>The expression cannot be read: %1.</source>
        <translation>The expression cannot be read: %1.</translation>
    </message>
</context>
<context>
    <name>KaCreateItemGuiProvider</name>
    <message>
        <source>Add Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Point</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Polygon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FeatureFolder</source>
        <translation>Feature Folder</translation>
    </message>
    <message>
        <source>Add Feature Folder</source>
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
        <source>Zoom To Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Attribute Table</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Locate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Style Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue Drawing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward Drawing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reverse Drawing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaExportPropertyDialog</name>
    <message>
        <source>Export Extent:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export Feature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Selected Features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESRI Shapefiles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comma Separated Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a path to export the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported export format: this format is not currently supported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected path is not writable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 already exists. Do you want to replace it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Completed. A shapefile keeps only the date: the time of day in %2 was not written.</source>
        <translation>%1 completed. A shapefile keeps only the date: the time of day in %2 was not written.</translation>
    </message>
    <message>
        <source>File:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Completed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Failed. Layer &apos;%2&apos;: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(no name)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 as %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Fields stored under another name: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaFailureNotice</name>
    <message>
        <source>the file refused the change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaFieldDefnEditDialog</name>
    <message>
        <source>Int</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Double</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancle</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>[%1] Fields</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Field</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Field %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>操作无法完成，已存在 %1 属性字段</source>
        <translation>The operation cannot be completed: the attribute field %1 already exists</translation>
    </message>
    <message>
        <source>操作无法完成，因为&quot;%1&quot;字段已用于要素名称显示</source>
        <translation>The operation cannot be completed because the field &quot;%1&quot; is used for feature names</translation>
    </message>
    <message>
        <source>字段&quot;%1&quot;已用于地图标注显示，确定要删除吗？</source>
        <translation>The field &quot;%1&quot; is used for map labels. Delete it?</translation>
    </message>
    <message>
        <source>删除&quot;%1&quot;字段，将导致该字段的数据丢失，确认要删除吗？</source>
        <translation>Deleting the field &quot;%1&quot; loses its data. Delete it?</translation>
    </message>
    <message>
        <source>删除字段将导致数据丢失，确认要删除这 %1 项吗？</source>
        <translation>Deleting fields loses their data. Delete these %1 fields?</translation>
    </message>
    <message>
        <source>操作无法完成，属性字段名不能为空</source>
        <translation>The operation cannot be completed: the attribute field name cannot be empty</translation>
    </message>
</context>
<context>
    <name>KaFieldPannel</name>
    <message>
        <source>Field</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaFieldTableDelegate</name>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Double</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Int</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaFileFormRows</name>
    <message>
        <source>Projection:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encoding:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>WGS84</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mercator</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaFormatPainterAction</name>
    <message>
        <source>Format Painter</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaImportExportGuiProvider</name>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaImportPropertyDialog</name>
    <message>
        <source>Import File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESRI Shapefiles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a path to import the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The target file does not exist. Please verify that the path is correct</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing the current file type is not supported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unnamed system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (as the file defines it)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file&apos;s system is not understood</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaImportTask</name>
    <message>
        <source>%1 features imported, %2 skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fields the layer lacks were left out: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 as %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fields stored under another name: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>values the field cannot hold were left empty: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 features imported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>field names %1 cannot decode were kept as far as they decode: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>values %1 cannot decode were kept as far as they decode: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the layer file could not be made</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its coordinates cannot be brought into the layer&apos;s system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file or the layer cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>shapes the layer cannot hold were left out: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>shapes without a record in the .dbf were left out: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLabelAppliedToCommand</name>
    <message>
        <source>Lable Applied To</source>
        <translation>Label Applied To</translation>
    </message>
</context>
<context>
    <name>KaLabelPannelChangedCommand</name>
    <message>
        <source>label changed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLabelPlacementChangedCommand</name>
    <message>
        <source>label placement changed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLabelPlacementPannel</name>
    <message>
        <source>Left Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Center</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Along Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Above Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Below Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Curve Along Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Curve Above Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Curve Below Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Horizontal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Point Label Placement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line Label Placement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polygon Label Placement</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLabelingPannel</name>
    <message>
        <source>The font &quot;%1&quot; is not installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Label Symbols</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Font Size Increase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Font Size Decrease</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Italic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Underline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Strikeout</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLayerLabelPannel</name>
    <message>
        <source>Visible Feature Label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layer Properties</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLayerPropertiesDialog</name>
    <message>
        <source>Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[%1] Layer Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Style</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bubble</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLayerPropertiesPannel</name>
    <message>
        <source>Attribute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fields</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLayerPropertiesWidget</name>
    <message>
        <source>%1 Level</source>
        <translation>Level %1</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name Field:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min Bound:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max Bound:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show layer at all levels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show layer between these levels only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Visible Level:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min Level:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max Level:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contains:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 Folders</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLayerRendererChangedCommand</name>
    <message>
        <source>Layer renderer changed</source>
        <translation>Change layer renderer</translation>
    </message>
</context>
<context>
    <name>KaLayerSymbologyPannel</name>
    <message>
        <source>Random</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Group Field:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Color Palette:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw using single symbol.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Draw categories using unique values of one or multiple fields.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Single Symbol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unique Values</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Symbolize your layer using one symbol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Symbolize your layer by category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Symbology</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More than %1 unique values were found. Do you want to generate the full list of unique values?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapAddFeatureCommand2</name>
    <message>
        <source>created Feature</source>
        <translation>Create feature</translation>
    </message>
</context>
<context>
    <name>KaMapCreateFolderOrLayer</name>
    <message>
        <source>New Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layer Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Mixed Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mixed Layer</source>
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
        <source>Enter Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layer Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attribute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>The name cannot be empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name cannot be longer than %1 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>切换图层类型，将丢失当前图层新添加的字段，确认要切换吗？</source>
        <translation>Changing the layer type drops the fields just added to this layer. Change it?</translation>
    </message>
    <message>
        <source>New Point Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Line Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Polygon Layer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapDelFeatureCommand2</name>
    <message>
        <source>removed feature</source>
        <translation>Delete feature</translation>
    </message>
</context>
<context>
    <name>KaMapFeatureClipboard</name>
    <message>
        <source>Only features of layers in the layer list can be pasted; features of temporary layers cannot. Nothing was pasted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a point layer holds only points</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a line layer holds only lines</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a polygon layer holds only polygons</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removing the cut features</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapMoveItemsCommand</name>
    <message>
        <source>cut</source>
        <translation>Move features</translation>
    </message>
    <message>
        <source>copy</source>
        <translation>Copy features</translation>
    </message>
    <message>
        <source>The cut features</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapPasteFeaturesCommand</name>
    <message>
        <source>copy</source>
        <translation>Copy features</translation>
    </message>
    <message>
        <source>cut</source>
        <translation>Move features</translation>
    </message>
    <message>
        <source>Removing the cut features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the layer file is not open</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapTempItemProvider</name>
    <message>
        <source>TempLayer</source>
        <translation>Temporary Layers</translation>
    </message>
    <message>
        <source>%1 could not be opened. Make sure each shapefile is whole and has its .shx and .dbf files beside it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a shapefile; only shapefiles (.shp) can be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 are not shapefiles; only shapefiles (.shp) can be opened.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapTreeWidget</name>
    <message numerus="yes">
        <source>有%1个字段不匹配，是否继续？</source>
        <translation>
            <numerusform>%1 field does not match. Continue?</numerusform>
            <numerusform>%1 fields do not match. Continue?</numerusform>
        </translation>
    </message>
    <message>
        <source>当前功能即将开放，敬请期待。</source>
        <translation>This function is coming soon.</translation>
    </message>
    <message>
        <source>%1.shp无法导入，请确认文件完整后再导入</source>
        <translation>%1.shp cannot be imported. Check that the file is complete and import it again.</translation>
    </message>
    <message>
        <source>%1.shp缺少shx必要文件，请确认文件完整后再导入</source>
        <translation>%1.shp lacks its .shx file. Check that the files are complete and import it again.</translation>
    </message>
    <message>
        <source>%1.shp缺少dbf必要文件，请确认文件完整后再导入</source>
        <translation>%1.shp lacks its .dbf file. Check that the files are complete and import it again.</translation>
    </message>
    <message>
        <source>%1.shp缺少shx、dbf必要文件，请确认文件完整后再导入</source>
        <translation>%1.shp lacks its .shx and .dbf files. Check that the files are complete and import it again.</translation>
    </message>
    <message>
        <source>Temporary layer is in read-only mode and cannot edit features.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>select layerItem file</source>
        <translation>Select Layer Files</translation>
    </message>
    <message>
        <source>ESRI Shapefiles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1.shp holds features of another kind than the layer and cannot be imported into it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1.shp cannot be imported: the projection its .prj file gives cannot be understood.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1.shp could not be imported: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1.shp was imported: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the layer &quot;%1&quot; does not take imported features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapVectorItemProvider</name>
    <message>
        <source>KaLayer</source>
        <translation>My Layers</translation>
    </message>
</context>
<context>
    <name>KaNumberInputDialog</name>
    <message>
        <source>Input number Dialog</source>
        <translation>Input Number</translation>
    </message>
    <message>
        <source>Number：</source>
        <translation>Number:</translation>
    </message>
</context>
<context>
    <name>KaOperatorGuiProvider</name>
    <message>
        <source>Cut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collapse All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaProgressManagerBar</name>
    <message>
        <source>%1 Completed</source>
        <translation>%1 completed</translation>
    </message>
    <message>
        <source>%1 Failed</source>
        <translation>%1 failed</translation>
    </message>
</context>
<context>
    <name>KaPropertiesGuiProvider</name>
    <message>
        <source>Properties</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaSelectFeaturePannel</name>
    <message>
        <source>Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Location to select features.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MixedLayer_Point</source>
        <translation>Mixed Layer Points</translation>
    </message>
    <message>
        <source>MixedLayer_Line</source>
        <translation>Mixed Layer Lines</translation>
    </message>
    <message>
        <source>MixedLayer_Polygon</source>
        <translation>Mixed Layer Polygons</translation>
    </message>
    <message>
        <source>PointLayer_Point</source>
        <translation>Point Layer Points</translation>
    </message>
    <message>
        <source>LinestringLayer_Line</source>
        <translation>Line Layer Lines</translation>
    </message>
    <message>
        <source>PolygonLayer_Polygon</source>
        <translation>Polygon Layer Polygons</translation>
    </message>
    <message>
        <source>AllFeature</source>
        <translation>All Features</translation>
    </message>
</context>
<context>
    <name>KaStyleAppliedToPannel</name>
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
        <source>Apply symbol to sibling %1 features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply symbol to all %1 features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply labeling to sibling %1 features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply labeling to all %1 features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applied To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply to sibling features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply to layer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sibling %1 Features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All %1 Features</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaStylePresets</name>
    <message>
        <source>默认</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>欧洲</source>
        <translation>Europe</translation>
    </message>
    <message>
        <source>中华人民共和国</source>
        <translation>People&apos;s Republic of China</translation>
    </message>
    <message>
        <source>巴黎</source>
        <translation>Paris</translation>
    </message>
    <message>
        <source>开普敦</source>
        <translation>Cape Town</translation>
    </message>
    <message>
        <source>黑道达</source>
        <translation>Hodeidah</translation>
    </message>
    <message>
        <source>哈希克</source>
        <translation>Hasik</translation>
    </message>
    <message>
        <source>北京</source>
        <translation>Beijing</translation>
    </message>
    <message>
        <source>湖北省</source>
        <translation>Hubei Province</translation>
    </message>
    <message>
        <source>石家庄市</source>
        <translation>Shijiazhuang</translation>
    </message>
    <message>
        <source>保定市</source>
        <translation>Baoding</translation>
    </message>
    <message>
        <source>任丘市</source>
        <translation>Renqiu</translation>
    </message>
    <message>
        <source>青山乡</source>
        <translation>Qingshan Township</translation>
    </message>
    <message>
        <source>北京西站</source>
        <translation>Beijing West Railway Station</translation>
    </message>
    <message>
        <source>首都机场</source>
        <translation>Capital Airport</translation>
    </message>
    <message>
        <source>周口店遗址</source>
        <translation>Zhoukoudian Site</translation>
    </message>
    <message>
        <source>张家界景区</source>
        <translation>Zhangjiajie Scenic Area</translation>
    </message>
    <message>
        <source>洪泽湖</source>
        <translation>Hongze Lake</translation>
    </message>
    <message>
        <source>西沙群岛</source>
        <translation>Xisha Islands</translation>
    </message>
    <message>
        <source>continent</source>
        <translation>Continent</translation>
    </message>
    <message>
        <source>country</source>
        <translation>Country</translation>
    </message>
    <message>
        <source>capital</source>
        <translation>Capital</translation>
    </message>
    <message>
        <source>abroad large city</source>
        <translation>Large city abroad</translation>
    </message>
    <message>
        <source>abroad province capital</source>
        <translation>Provincial capital abroad</translation>
    </message>
    <message>
        <source>abroad county</source>
        <translation>County abroad</translation>
    </message>
    <message>
        <source>china capital</source>
        <translation>Capital of China</translation>
    </message>
    <message>
        <source>province</source>
        <translation>Province</translation>
    </message>
    <message>
        <source>province capital</source>
        <translation>Provincial capital</translation>
    </message>
    <message>
        <source>district</source>
        <translation>District</translation>
    </message>
    <message>
        <source>county</source>
        <translation>County</translation>
    </message>
    <message>
        <source>town</source>
        <translation>Town</translation>
    </message>
    <message>
        <source>railway station</source>
        <translation>Railway station</translation>
    </message>
    <message>
        <source>airport</source>
        <translation>Airport</translation>
    </message>
    <message>
        <source>historic</source>
        <translation>Historic site</translation>
    </message>
    <message>
        <source>leisure</source>
        <translation>Leisure</translation>
    </message>
    <message>
        <source>water</source>
        <translation>Water</translation>
    </message>
    <message>
        <source>islands</source>
        <translation>Islands</translation>
    </message>
    <message>
        <source>ylw-pushpin</source>
        <translation>Yellow pushpin</translation>
    </message>
    <message>
        <source>blue-pushpin</source>
        <translation>Blue pushpin</translation>
    </message>
    <message>
        <source>grn-pushpin</source>
        <translation>Green pushpin</translation>
    </message>
    <message>
        <source>ltblu-pushpin</source>
        <translation>Light blue pushpin</translation>
    </message>
    <message>
        <source>pink-pushpin</source>
        <translation>Pink pushpin</translation>
    </message>
    <message>
        <source>purple-pushpin</source>
        <translation>Purple pushpin</translation>
    </message>
    <message>
        <source>red-pushpin</source>
        <translation>Red pushpin</translation>
    </message>
    <message>
        <source>wht-pushpin</source>
        <translation>White pushpin</translation>
    </message>
    <message>
        <source>Med_Blue</source>
        <translation>Medium blue</translation>
    </message>
    <message>
        <source>Lt_Orange</source>
        <translation>Light orange</translation>
    </message>
    <message>
        <source>Med_Green</source>
        <translation>Medium green</translation>
    </message>
    <message>
        <source>Med_Yellow</source>
        <translation>Medium yellow</translation>
    </message>
</context>
<context>
    <name>KaSymbolAppliedToCommand</name>
    <message>
        <source>Symbol Applied To</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaSymbolPannel</name>
    <message>
        <source>Point Symbols</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line Symbols</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polygon Symbols</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Width</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feature Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feature Width</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Customize...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Customize Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Customize Width</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Width: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FillColor</source>
        <translation>Fill Color</translation>
    </message>
    <message>
        <source>Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outline Color</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaSymbolPannelChangedCommand</name>
    <message>
        <source>symbol changed</source>
        <translation>Change symbol</translation>
    </message>
</context>
<context>
    <name>KaUniqueValuePannel</name>
    <message>
        <source>Value:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Count:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other Value</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaVectorLayerItemPrivate</name>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
