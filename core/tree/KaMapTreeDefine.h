#pragma once

// Values shared by the tree framework, the widget module's tree items and
// every module that puts tree data on the clipboard or reads layer fields.

// Clipboard format of copied or cut map features.
static const char KA_MIME_LAYER_FEATURES[] = "Ka_Layer_Features";
// Format whose data "1" marks clipboard contents as cut rather than copied.
static const char KA_MIME_TREEVIEW_CUT_DATA[] = "application/x-kalmora-treeview-cut-data";
// Per-feature system fields of native layers.
static const char KA_FIELD_LABEL[] = "ka_label";
static const char KA_FIELD_SYMBOL[] = "ka_symbol";
static const char KA_FIELD_VISIBLE[] = "ka_visible";
// Layer custom property holding the tree item that owns the layer.
static const char KA_PROPERTY_TREE_LAYER_ITEM[] = "ka_tree_layer_item";

// Kinds of tree items; 0 is no kind (also the kind of a move placeholder).
enum TreeItemType
{
    E_KA_TREE_ITEM_NONE = 0,
    E_KA_TREE_ITEM_VECTOR_ROOT = 1,
    E_KA_TREE_ITEM_POINT_LAYER = 2,
    E_KA_TREE_ITEM_LINE_LAYER = 3,
    E_KA_TREE_ITEM_POLYGON_LAYER = 4,
    E_KA_TREE_ITEM_MIXED_LAYER = 5,
    E_KA_TREE_ITEM_LAYER_FOLDER = 6,
    E_KA_TREE_ITEM_FEATURE = 7,
    E_KA_TREE_ITEM_POINT_FEATURE = 8,
    E_KA_TREE_ITEM_LINE_FEATURE = 9,
    E_KA_TREE_ITEM_POLYGON_FEATURE = 10,
    E_KA_TREE_ITEM_FEATURE_FOLDER = 11,
    E_KA_TREE_ITEM_TEMP_ROOT = 12,
    E_KA_TREE_ITEM_TEMP_LAYER = 13,
    E_KA_TREE_ITEM_SYMBOL = 14
};

// Per-item state bits.
enum KaMapTreeItemState
{
    E_KA_TREE_ITEM_STATE_EXPANDED = 1
};
