#include "admin/frm_HVCode.h"

void TfrmHVCode::ShowCodesWindow(QWidget*, TdmHalvorn*) {}
