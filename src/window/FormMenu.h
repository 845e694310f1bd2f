#pragma once

class QMenu;
class frmMain;

// The form's menu, where the features beyond the form hang their entries (趋势图, 开始记录...,
// 查找传感器..., 修改设备地址): made once, with the first call. A right click anywhere on the form
// finds them: outside the text fields this menu shows; on a text field its edit menu shows with
// these entries at its end. Nothing of the form moves.
QMenu* FormContextMenu(frmMain& window);
