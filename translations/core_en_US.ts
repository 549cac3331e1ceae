<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>KQRCodeMessageBoxClass</name>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>KaBatchDeleteItemCommand</name>
    <message>
        <source>batch removed</source>
        <translation>Delete selected items</translation>
    </message>
</context>
<context>
    <name>KaCommand</name>
    <message>
        <source>Undoing &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redoing &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The deletion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The changed shape</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaConfigIni</name>
    <message>
        <source>the file is not a settings file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file cannot be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The setting</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaCopyItemCommand</name>
    <message>
        <source>copy</source>
        <translation>Copy items</translation>
    </message>
</context>
<context>
    <name>KaCoreModule</name>
    <message>
        <source>Kalmora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>Color</translation>
    </message>
</context>
<context>
    <name>KaCustomBubbleRubberBand</name>
    <message>
        <source>Starting Point</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Length:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaCustomMapInfoEditDialog</name>
    <message>
        <source>Edit Map Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Map Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map Projection:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mercator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mercator China (GCJ02)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latitude/Longitude Projection (WGS84)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tile Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Satellite Map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digital Map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terrain Map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the map name!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the map URL!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>satellite map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>satellite map label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>digital  map</source>
        <translation>digital map</translation>
    </message>
    <message>
        <source>digital map label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>terrain map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>terrain map label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a valid </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaCustomMapInfoTableDelegate</name>
    <message>
        <source>(Edit)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaCustomTableMapTypeItem</name>
    <message>
        <source>Satellite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digital</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terrain</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaCutItemCommand</name>
    <message>
        <source>cut</source>
        <translation>Move items</translation>
    </message>
</context>
<context>
    <name>KaDeleteFeatureCommand</name>
    <message>
        <source>delete feature</source>
        <translation>Delete feature</translation>
    </message>
    <message>
        <source>delete features</source>
        <translation>Delete features</translation>
    </message>
</context>
<context>
    <name>KaDialogClass</name>
    <message>
        <source>KaDialog</source>
        <translation>Dialog</translation>
    </message>
</context>
<context>
    <name>KaDockManager</name>
    <message>
        <source>centralWindow</source>
        <translation>Map Views</translation>
    </message>
</context>
<context>
    <name>KaExportTask</name>
    <message>
        <source>The folder &apos;%1&apos; cannot be created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The files cannot be moved into &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &apos;%1&apos; cannot be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; cannot be written</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaExpression</name>
    <message>
        <source>Unexpected &apos;$&apos; at position %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected character &apos;%1&apos; at position %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Malformed number at position %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Number out of range at position %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unterminated text starting at position %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unterminated name starting at position %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>end of expression</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 at position %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expression nested deeper than %1 levels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expression deeper than %1 operations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expected &apos;(&apos; after IN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IN list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expected &apos;,&apos; or &apos;)&apos; in %1, found &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expected &apos;)&apos;, found &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>call of &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Empty expression</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syntax error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot convert &apos;%1&apos; to a number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Column &apos;%1&apos; not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Column &apos;%1&apos; has no feature to read from</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is out of the integer range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Function &apos;%1&apos; called with %2 arguments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Function &apos;%1&apos; is not known</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot convert &apos;%1&apos; to a date-time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot negate &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaFailureNotice</name>
    <message>
        <source>%1 could not be written to &quot;%2&quot;: %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file is no longer on disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file refused the change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the layer is closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the layer is read-only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another program replaced the file</source>
        <translation>another program replaced the file</translation>
    </message>
    <message>
        <source>Another program replaced the file of &quot;%1&quot;, which is shown as it now stands.</source>
        <translation>Another program replaced the file of &quot;%1&quot;, which is shown as it now stands.</translation>
    </message>
    <message>
        <source>another program replaced the file with one that lacks the feature</source>
        <translation>another program replaced the file with one that lacks the feature</translation>
    </message>
    <message>
        <source>the file no longer holds the feature</source>
        <translation>the file no longer holds the feature</translation>
    </message>
    <message>
        <source>another program holds the file locked</source>
        <translation>another program holds the file locked</translation>
    </message>
    <message>
        <source>the file is damaged</source>
        <translation>the file is damaged</translation>
    </message>
    <message>
        <source>the file is not a database</source>
        <translation>the file is not a database</translation>
    </message>
    <message>
        <source>the system denied access to the file</source>
        <translation>the system denied access to the file</translation>
    </message>
    <message>
        <source>the program ran out of memory</source>
        <translation>the program ran out of memory</translation>
    </message>
    <message>
        <source>the disk failed to read or write the file</source>
        <translation>the disk failed to read or write the file</translation>
    </message>
    <message>
        <source>the file cannot be opened</source>
        <translation>the file cannot be opened</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>&quot;%1&quot;</translation>
    </message>
    <message>
        <source>the file has no table &quot;%1&quot;</source>
        <translation>the file has no table &quot;%1&quot;</translation>
    </message>
    <message>
        <source>the file has no column &quot;%1&quot;</source>
        <translation>the file has no column &quot;%1&quot;</translation>
    </message>
    <message>
        <source>%1 could not be written to %2 and %3: %4.</source>
        <translation>%1 could not be written to %2 and %3: %4.</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>Another program replaced the layer list &quot;%1&quot;, which is shown as it now stands.</source>
        <translation>Another program replaced the layer list &quot;%1&quot;, which is shown as it now stands.</translation>
    </message>
    <message>
        <source>Undoing &quot;%1&quot; was dropped: another program replaced the file of &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redoing &quot;%1&quot; was dropped: another program replaced the file of &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another program replaced the file under the edits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undoing &quot;%1&quot; was dropped: what it made is no longer where it put it in &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undoing &quot;%1&quot; was dropped: another program replaced the file of &quot;%2&quot;, which lacks %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redoing &quot;%1&quot; was dropped: another program replaced the file of &quot;%2&quot;, which lacks %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another program replaced the file, which lacks %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another program replaced the file of &quot;%1&quot;, which is shown as it now stands; it lacks %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another program replaced the layer list &quot;%1&quot;, which is shown as it now stands; it lacks %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaFeatureActionController</name>
    <message>
        <source>The new feature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it would cross the 180° meridian, and the layer keeps longitudes from -180° to 180°; draw it on one side of that meridian</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it lies outside the area the layer&apos;s coordinate system covers</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaFormatPainterCommand</name>
    <message>
        <source>format painter</source>
        <translation>Apply format painter</translation>
    </message>
</context>
<context>
    <name>KaItemAddCommand</name>
    <message>
        <source>created layer</source>
        <translation>Create layer</translation>
    </message>
    <message>
        <source>created layer folder</source>
        <translation>Create layer folder</translation>
    </message>
    <message>
        <source>created feature folder</source>
        <translation>Create feature folder</translation>
    </message>
    <message>
        <source>created temp layer</source>
        <translation>Create temporary layer</translation>
    </message>
    <message>
        <source>created item</source>
        <translation>Create item</translation>
    </message>
</context>
<context>
    <name>KaItemDelCommand</name>
    <message>
        <source>removed Items</source>
        <translation>Delete items</translation>
    </message>
    <message>
        <source>removed point layer</source>
        <translation>Delete point layer</translation>
    </message>
    <message>
        <source>removed line layer</source>
        <translation>Delete line layer</translation>
    </message>
    <message>
        <source>removed polygon layer</source>
        <translation>Delete polygon layer</translation>
    </message>
    <message>
        <source>removed mixed layer</source>
        <translation>Delete mixed layer</translation>
    </message>
    <message>
        <source>removed layer folder</source>
        <translation>Delete layer folder</translation>
    </message>
    <message>
        <source>removed point feature</source>
        <translation>Delete point feature</translation>
    </message>
    <message>
        <source>removed Line feature</source>
        <translation>Delete line feature</translation>
    </message>
    <message>
        <source>removed polygon feature</source>
        <translation>Delete polygon feature</translation>
    </message>
    <message>
        <source>removed feature folder</source>
        <translation>Delete feature folder</translation>
    </message>
    <message>
        <source>removed temp layer</source>
        <translation>Delete temporary layer</translation>
    </message>
    <message>
        <source>removed Item</source>
        <translation>Delete item</translation>
    </message>
</context>
<context>
    <name>KaItemRenameCommand</name>
    <message>
        <source>renamed</source>
        <translation>Rename</translation>
    </message>
</context>
<context>
    <name>KaLayerAddedFeaturesCommand</name>
    <message>
        <source>Add Features</source>
        <translation>Add features</translation>
    </message>
</context>
<context>
    <name>KaLayerDataProvider</name>
    <message>
        <source>The label change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The style change</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLayerSpatialiteDB</name>
    <message>
        <source>the condition is not one expression</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the layer is of a geometry type this program does not know (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>field &quot;%1&quot; is of a type this program does not know (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a file is already at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a layer file (no table %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unreadable layer file version &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>layer file version %1 is newer than %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaLayersManagerDialog</name>
    <message>
        <source>(System)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The maximum number of maps has been reached, no more maps can be added.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map Source Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan to Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map Source Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open QR Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确认要删除&quot;%1&quot;图源吗?</source>
        <translation>Delete the map source &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>删除图源后不可恢复，确认要删除吗？</source>
        <translation>Deleted map sources cannot be restored. Delete them?</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to add map source. No usable map QR code detected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current software version is outdated. Please update and try scanning again</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapActionFormatPainter</name>
    <message>
        <source>&apos;%1&apos; is drawn by unique values: each feature takes its style from its value, so the Format Painter changes nothing in it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Format Painter changes nothing: the features of &apos;%1&apos; share the style it took.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is drawn by unique values: its style cannot be painted onto one feature, so the Format Painter changes nothing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Format Painter changes nothing: the feature clicked is not of the kind its style was taken from.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapBatchMoveFeatureCommand</name>
    <message>
        <source>batch moved feature</source>
        <translation>Move features</translation>
    </message>
</context>
<context>
    <name>KaMapDeleteVertexCommand</name>
    <message>
        <source>removed vertex</source>
        <translation>Delete vertex</translation>
    </message>
</context>
<context>
    <name>KaMapGeometryChangeCommand</name>
    <message>
        <source>geometry changed</source>
        <translation>Change geometry</translation>
    </message>
</context>
<context>
    <name>KaMapInfo</name>
    <message>
        <source>未命名地图</source>
        <translation>Unnamed map</translation>
    </message>
</context>
<context>
    <name>KaMapInsertVertexCommand</name>
    <message>
        <source>added vertex</source>
        <translation>Add vertex</translation>
    </message>
</context>
<context>
    <name>KaMapKaLayersProvider</name>
    <message>
        <source>The change to the layer list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The order of the layer catalogue was broken (its links loop or lead nowhere); the entries it missed were put back at the end of their folder%1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The order of the layer catalogue is broken (its links loop or lead nowhere) and could not be mended; the entries it misses are shown at the end of their folder%1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n layer(s) stored beside the layer catalogue were missing from it and were filed again at the end of the tree: %1.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n layer(s) stored beside the layer catalogue are missing from it and could not be filed again: %1.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n layer catalogue entry(s) of a kind this program does not know are shown as what they hold: %1.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapManager</name>
    <message>
        <source>卫星影像
全国一张图</source>
        <translation>Satellite Imagery
National Mosaic</translation>
    </message>
    <message>
        <source>卫星影像
全球一张图</source>
        <translation>Satellite Imagery
Global Mosaic</translation>
    </message>
    <message>
        <source>天地图</source>
        <translation>Tian Di Tu</translation>
    </message>
    <message>
        <source>星图地球</source>
        <translation>Star Map Earth</translation>
    </message>
</context>
<context>
    <name>KaMapMoveFeatureCommand</name>
    <message>
        <source>moved feature</source>
        <translation>Move feature</translation>
    </message>
</context>
<context>
    <name>KaMapMoveVertexCommand</name>
    <message>
        <source>moved vertex</source>
        <translation>Move vertex</translation>
    </message>
</context>
<context>
    <name>KaMapStatusBar</name>
    <message>
        <source>Level: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale: 1 : %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dem: 1 : %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pos: %1,%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GSD: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: the server&apos;s name cannot be resolved. Check the network connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: the server refused the connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: no secure connection to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: the server does not answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: the network cannot be reached.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: unknown server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: connection refused.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: no secure connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: no answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map tiles cannot be loaded: no network.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapSwitchWidget</name>
    <message>
        <source>Map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Satellite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Electronic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terrain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Labels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map not available. Source automatically switched.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapTreeModel</name>
    <message>
        <source>The drop</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapTreeView</name>
    <message>
        <source>目标节点是源节点的子节点</source>
        <translation>The target item lies inside the item being moved.</translation>
    </message>
    <message>
        <source>The paste</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapURLInfoEditWidget</name>
    <message>
        <source>Map URL:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(Optional)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Label URL:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Referer:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaMapWidget</name>
    <message>
        <source>Access to the current map source is restricted. It will automatically switch to %1 for you.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tian Di Tu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>确定要关闭吗？</source>
        <translation>Close it?</translation>
    </message>
</context>
<context>
    <name>KaMessageBox</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
</context>
<context>
    <name>KaMessageBoxClass</name>
    <message>
        <source>Don&apos;t show this again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KaMessageBox</source>
        <translation>Message</translation>
    </message>
</context>
<context>
    <name>KaOGRProvider</name>
    <message>
        <source>Value &apos;%1&apos; does not fit the integer field &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value &apos;%1&apos; does not fit the real field &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value &apos;%1&apos; does not fit the date field &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feature not written: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A geometry cannot be converted for writing</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaPropertiesDialogClass</name>
    <message>
        <source>常规</source>
        <translation>General</translation>
    </message>
    <message>
        <source>样式</source>
        <translation>Style</translation>
    </message>
    <message>
        <source>气泡</source>
        <translation>Bubble</translation>
    </message>
    <message>
        <source>图层名称：</source>
        <translation>Layer Name:</translation>
    </message>
    <message>
        <source>属性字段</source>
        <translation>Attribute Fields</translation>
    </message>
    <message>
        <source>名称字段：</source>
        <translation>Name Field:</translation>
    </message>
    <message>
        <source>标注字段：</source>
        <translation>Label Field:</translation>
    </message>
    <message>
        <source>最小坐标：</source>
        <translation>Minimum Coordinate:</translation>
    </message>
    <message>
        <source>最大坐标：</source>
        <translation>Maximum Coordinate:</translation>
    </message>
    <message>
        <source>可见范围：</source>
        <translation>Visible Range:</translation>
    </message>
    <message>
        <source>总是显示</source>
        <translation>Always Shown</translation>
    </message>
    <message>
        <source>在级别(比例)范围内显示</source>
        <translation>Shown within Levels (Scales)</translation>
    </message>
    <message>
        <source>   最小级别</source>
        <translation>   Minimum Level</translation>
    </message>
    <message>
        <source>   最大级别</source>
        <translation>   Maximum Level</translation>
    </message>
    <message>
        <source>%1级</source>
        <translation>Level %1</translation>
    </message>
    <message>
        <source>    包含：</source>
        <translation>    Contains:</translation>
    </message>
    <message>
        <source>创建时间：</source>
        <translation>Created:</translation>
    </message>
    <message>
        <source>显示内容：</source>
        <translation>Content Shown:</translation>
    </message>
    <message>
        <source>属性字段值</source>
        <translation>Attribute Field Value</translation>
    </message>
    <message>
        <source>附件图片</source>
        <translation>Attached Picture</translation>
    </message>
    <message>
        <source>属性字段：</source>
        <translation>Attribute Field:</translation>
    </message>
    <message>
        <source>所选字段的内容，将会在气泡中显示</source>
        <translation>The chosen field&apos;s content is shown in the bubble</translation>
    </message>
    <message>
        <source>字段内容：</source>
        <translation>Field Content:</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>网页地址</source>
        <translation>Web Address</translation>
    </message>
    <message>
        <source>RTSP视频流地址</source>
        <translation>RTSP Video Stream Address</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>图层属性</source>
        <translation>Layer Properties</translation>
    </message>
    <message>
        <source>1比%1</source>
        <translation>1:%1</translation>
    </message>
</context>
<context>
    <name>KaSearchBar</name>
    <message>
        <source>Search Maps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The map cannot find &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter valid characters, or try adding a city, province, or landmark.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The place search cannot reach its service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the network connection, then search again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The place search service answered with an error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search again later.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaShownLack</name>
    <message>
        <source>%1 of the layers and folders shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of the features and %2 of the folders shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of the folders shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of the features shown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaSpatialiteHandler</name>
    <message>
        <source>too many open files: the program reached the system&apos;s limit of open files, so the file was not opened (it is not damaged; close other layers or programs)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaTreeItemRef</name>
    <message>
        <source>it is no longer in the layer tree</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaUndoModel</name>
    <message>
        <source>&lt;empty&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KaWidgetClass</name>
    <message>
        <source>KaWidget</source>
        <translation>Window</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>List All Tabs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Detach Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close Tab</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error executing query: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SARibbonColorToolButton</name>
    <message>
        <source>No Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More Colors...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kadock::AutoHideTab</name>
    <message>
        <source>Detach</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin To...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpin (Dock)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kadock::DockAreaTitleBar</name>
    <message>
        <source>Minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close Active Tab</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpin (Dock)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin Active Tab (Press Ctrl to Pin Group)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Detach</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Detach Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin Group To...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close Other Groups</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kadock::DockManager</name>
    <message>
        <source>Show View</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kadock::DockWidgetTab</name>
    <message>
        <source>Detach</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin To...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close Others</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
