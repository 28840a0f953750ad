// Numbers of the support library's resources.
#pragma once

// Cursor groups.
inline constexpr unsigned short IDC_QV_ORBIT = 224;
inline constexpr unsigned short IDC_QV_PAN = 225;
inline constexpr unsigned short IDC_QV_ZOOM = 226;
