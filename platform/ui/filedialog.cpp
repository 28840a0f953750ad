/*
 * Runs a file dialog whose windows are real but whose answers come from a prompt input, one
 * question after another. DoModal builds a frame with the standard controls and, inside it, a
 * child dialog with the extension's controls, and attaches the object to the child. Ask then goes
 * through the extension's drop-down lists and ends with the file name; a question that ends as
 * "again" is put once more. An accepted path is written to the buffer behind m_ofn.lpstrFile,
 * where the Get methods read it. m_dialog is the frame during the run, and m_folder is the folder
 * it shows.
 */
#include "platform/ui/filedialog.h"

#include "platform/base/casefold.h"
#include "platform/win/folders.h"
#include "platform/win/winstr.h"

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The standard part of the dialog, in dialog units: three rows above the
// extension's controls.
constexpr short kStandardHeight = 60;
// Also the width at which Layout takes its rectangles before it stretches them in pixels.
constexpr short kMinimumWidth = 300;

struct StandardControl {
    int id;
    const char16_t* className;
    DWORD style;
    const char16_t* text;
};

// Each label stands just before the field it names. Controls without text here are filled during
// the run.
const StandardControl kStandard[] = {
    {stc4, u"Static", WS_VISIBLE | SS_LEFT, u"Look &in:"},
    {cmb2, u"ComboBox", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr},
    {stc3, u"Static", WS_VISIBLE | SS_LEFT, u"File &name:"},
    {edt1, u"Edit", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, nullptr},
    {IDOK, u"Button", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, u"&Open"},
    {stc2, u"Static", WS_VISIBLE | SS_LEFT, u"Files of &type:"},
    {cmb1, u"ComboBox", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, nullptr},
    {IDCANCEL, u"Button", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, u"Cancel"},
};

// Where each standard control goes for a client width of w dialog units.
RECT StandardRect(int id, int w) {
    // The field starts at 52 and leaves 62 on the right: a gap of 6, a button of 50 and a margin
    // of 6. For w = 300 the field is 186 wide and ends at 238, and the buttons run from 244 to
    // 294. Below 40 the field shrinks no further.
    const int field = std::max(w - 52 - 62, 40);
    switch (id) {
    case stc4:
        return RECT{6, 8, 50, 16};
    case cmb2:
        // The height of a combo box includes its dropped list, hence 100 units for a row that
        // looks much lower. 92 is the left edge plus the same least width of 40.
        return RECT{52, 6, std::max(w - 6, 92), 106};
    case stc3:
        return RECT{6, 26, 50, 34};
    case edt1:
        return RECT{52, 24, 52 + field, 36};
    case IDOK:
        return RECT{52 + field + 6, 23, 52 + field + 56, 37};
    case stc2:
        return RECT{6, 44, 50, 52};
    case cmb1:
        return RECT{52, 42, 52 + field, 142};
    case IDCANCEL:
        return RECT{52 + field + 6, 41, 52 + field + 56, 55};
    default:
        return RECT{};
    }
}

HWND Extension(HWND dialog) {
    // The child dialog is recognised by the system's dialog class, which no standard control has.
    // Until the extension is made the answer is null, and Layout then places the standard controls
    // alone.
    for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowClass(c) == u"#32770")
            return c;
    return nullptr;
}

// Puts the standard controls where they belong for the dialog's width (the
// fields stretch, the buttons keep to the right edge) and stretches the
// extension over the whole client area, which sends it WM_SIZE.
void Layout(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    // Dialog units depend on the dialog's font, so each distance is converted through the dialog
    // itself.
    const auto px = [&](int du) {
        RECT r{du, 0, 0, 0};
        MapDialogRect(dialog, &r);
        return int(r.left);
    };
    const int w = client.right;
    for (const StandardControl& c : kStandard) {
        // Tops, bottoms and the left edges of labels and fields do not depend on the width, so the
        // minimum width serves here; the edges that do depend on it are replaced below from the
        // client width in pixels.
        RECT r = StandardRect(c.id, kMinimumWidth);
        MapDialogRect(dialog, &r);
        switch (c.id) {
        case cmb2:
            r.right = std::max(w - px(6), int(r.left) + px(40));
            break;
        case edt1:
        case cmb1:
            r.right = std::max(w - px(62), int(r.left) + px(40));
            break;
        case IDOK:
        case IDCANCEL:
            // The lower bound is the field's left edge, its least width and the gap, 98 units, so
            // in a very narrow window the buttons run off the right side instead of covering the
            // fields.
            r.left = std::max(w - px(56), px(52 + 40 + 6));
            r.right = r.left + px(50);
            break;
        default:
            break;
        }
        if (HWND item = GetDlgItem(dialog, c.id))
            MoveWindow(item, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
    // The extension may cover the whole client area because DoModal has moved its controls down by
    // kStandardHeight, clear of the standard rows.
    if (HWND ext = Extension(dialog))
        MoveWindow(ext, 0, 0, client.right, client.bottom, TRUE);
}

// Only resizing is handled here. The frame's buttons do not decide the result of the dialog; Ask
// does.
INT_PTR FrameProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_SIZE) {
        Layout(hwnd);
        return TRUE;
    }
    return FALSE;
}

std::u16string Trim(std::u16string_view s) {
    const auto blank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    };
    // The text kept is [b, e). For a string of nothing but blanks b reaches e, and the result is
    // empty.
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return std::u16string(s.substr(b, e - b));
}

// "Files of &type:" -> "Files of type"
std::u16string LabelText(std::u16string text) {
    // The first trim brings the colon to the end so that it can be taken off, and the second
    // removes a blank that stood before it: " &Units : " becomes "Units". A doubled && disappears
    // too.
    text.erase(std::remove(text.begin(), text.end(), u'&'), text.end());
    text = Trim(text);
    while (!text.empty() && text.back() == u':')
        text.pop_back();
    return Trim(text);
}

bool IsCancel(const std::u16string& answer) {
    return SameNoCase(answer, kUiCancelKeyword);
}

enum class Kind { missing, file, folder };

// Any failure to read the attributes counts as missing, whatever its cause.
Kind KindOf(const std::u16string& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return Kind::missing;
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::file;
}

std::u16string CurrentFolder() {
    // Called with no buffer, the function answers the size with the terminator; called with one,
    // the length without it. For "/home" that is 6, then 5. A second answer that does not fit
    // means the directory changed in between, and the root is used, as it is on failure.
    std::u16string folder(GetCurrentDirectoryW(0, nullptr), u'\0');
    const DWORD n = folder.empty() ? 0 : GetCurrentDirectoryW(DWORD(folder.size()), folder.data());
    if (n == 0 || n >= folder.size())
        return std::u16string(1, kPlatformPathSeparator);
    folder.resize(n);
    return folder;
}

std::u16string Normal(const std::u16string& path) {
    // The path is tidied as text only, without looking at the disk, so links are not followed:
    // "/a/./b/../c/" becomes "/a/c". The trailing separator has to go because callers take what
    // follows the last one as the name; the root alone keeps its own.
    std::string p = fs::path(WideToUtf8(path)).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return Utf8ToWide(p);
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    // An absolute name replaces the folder altogether. A relative one may climb out of it: "/a"
    // with "../b" gives "/b".
    if (!name.empty() && name.front() == kPlatformPathSeparator)
        return Normal(name);
    std::u16string joined = folder;
    if (joined.empty() || joined.back() != kPlatformPathSeparator)
        joined += kPlatformPathSeparator;
    return Normal(joined + name);
}

std::u16string ParentOf(const std::u16string& path) {
    const std::size_t slash = path.rfind(kPlatformPathSeparator);
    if (slash == std::u16string::npos)
        return CurrentFolder();
    // "/a/b" gives "/a", and "/a" gives "/" rather than an empty string.
    return slash == 0 ? std::u16string(1, kPlatformPathSeparator) : path.substr(0, slash);
}

} // namespace

// m_ofn points into this object's own strings and buffer, so these are filled before their
// addresses are taken and must not be reallocated afterwards.
CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defExt, LPCWSTR fileName, DWORD flags,
                         LPCWSTR filter, CWnd* parent)
    : m_bOpenFileDialog(openFileDialog), m_fileBuffer(kFileDialogPathChars, 0) {
    m_pParentWnd = parent;
    if (defExt != nullptr)
        m_strDefExt = defExt;
    if (fileName != nullptr) {
        const std::u16string name(fileName);
        // A longer name is cut. The buffer starts as zeros and its last place is never written
        // here, so the name is always terminated.
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kFileDialogPathChars - 1),
                    m_fileBuffer.begin());
    }
    // "Description|pattern|...||" becomes the NUL-separated form.
    if (filter != nullptr) {
        std::u16string text(filter), piece;
        std::vector<std::u16string> pieces;
        // A piece counts only once a bar ends it; text after the last bar is dropped.
        // "STL|*.stl||" gives "STL", "*.stl" and an empty piece, which makes one entry.
        for (char16_t c : text) {
            if (c == u'|') {
                pieces.push_back(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
        for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
            // An empty description ends the list, as the double bar does.
            if (pieces[i].empty())
                break;
            m_filterEntries.emplace_back(pieces[i], pieces[i + 1]);
            m_strFilter += pieces[i] + u'\0' + pieces[i + 1] + u'\0';
        }
        // One more NUL after the last pair marks the end of the whole list.
        m_strFilter += u'\0';
    }
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    m_ofn.hwndOwner = parent != nullptr ? parent->m_hWnd : nullptr;
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpstrFilter = filter != nullptr ? m_strFilter.c_str() : nullptr;
    // Filters are counted from 1 here, while the combo box counts from 0; DoModal converts between
    // them.
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = kFileDialogPathChars;
    m_ofn.Flags = flags;
    m_ofn.lpstrDefExt = defExt != nullptr ? m_strDefExt.c_str() : nullptr;
}

// Only the second id is used. The template is looked up when DoModal runs, in whatever module
// m_ofn.hInstance names by then.
void CFileDialog::SetTemplate(UINT, UINT win4Id) {
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(WORD(win4Id));
    m_ofn.Flags |= OFN_ENABLETEMPLATE;
}

// Reaches the frame's standard controls, not the extension's, and does nothing while no frame
// exists.
void CFileDialog::SetControlText(int id, const std::u16string& text) {
    if (m_dialog != nullptr)
        SetDlgItemTextW(m_dialog, id, text.c_str());
}

BOOL CFileDialog::OnInitDialog() {
    return CDialog::OnInitDialog();
}

std::u16string CFileDialog::GetPathName() const {
    // Reads up to the first NUL of the buffer m_ofn points at, which must not be null. Before an
    // answer is accepted this is normally the name given to the constructor.
    return std::u16string(m_ofn.lpstrFile);
}

std::u16string CFileDialog::GetFileName() const {
    const std::u16string path = GetPathName();
    const std::size_t slash = path.rfind(kPlatformPathSeparator);
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string CFileDialog::GetFileExt() const {
    const std::u16string name = GetFileName();
    // Only the last dot counts: "a.tar.gz" gives "gz". A name ending in a dot gives an empty
    // extension, as does one without a dot.
    const std::size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

INT_PTR CFileDialog::DoModal() {
    // Without a source of answers nothing could end the dialog, and an object that already has a
    // window cannot be attached to the extension, so both cases cancel before anything is made.
    CUiPromptInput* input = AdUiGetPromptInput();
    if (input == nullptr || m_hWnd != nullptr)
        return IDCANCEL;

    // The extension's template, its controls moved below the standard ones.
    const CADDIALOGTEMPLATE* extension = nullptr;
    if ((m_ofn.Flags & OFN_ENABLETEMPLATE) != 0) {
        // The resource is used directly as a CADDIALOGTEMPLATE in memory, so its size must match
        // exactly; anything else cannot be read as one.
        HRSRC res = FindResourceW(m_ofn.hInstance, m_ofn.lpTemplateName, RT_DIALOG);
        if (res == nullptr || SizeofResource(m_ofn.hInstance, res) != sizeof(CADDIALOGTEMPLATE))
            return IDCANCEL;
        extension =
            static_cast<const CADDIALOGTEMPLATE*>(LockResource(LoadResource(m_ofn.hInstance, res)));
    }
    std::vector<CADDIALOGITEM> items;
    short width = kMinimumWidth, height = kStandardHeight;
    if (extension != nullptr) {
        for (WORD i = 0; i < extension->itemCount; ++i) {
            // The item is changed in a copy, because the resource belongs to its module. With a
            // standard height of 60, a control at y = 10 moves to 70.
            CADDIALOGITEM item = extension->items[i];
            item.y = short(item.y + kStandardHeight);
            items.push_back(item);
        }
        // The wider of the two parts sets the width, while the heights add up.
        width = std::max(width, extension->cx);
        height = short(height + extension->cy);
    }
    // The template borrows the items' storage, so the vector must stay unchanged until the child
    // has been made.
    const CADDIALOGTEMPLATE childTemplate{WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_3DLOOK |
                                              DS_SETFONT,
                                          0,
                                          0,
                                          0,
                                          width,
                                          height,
                                          u"MS Shell Dlg",
                                          8,
                                          nullptr,
                                          items.empty() ? nullptr : items.data(),
                                          WORD(items.size())};

    std::vector<CADDIALOGITEM> standard;
    for (const StandardControl& c : kStandard) {
        const RECT r = StandardRect(c.id, width);
        // Corners become a position and a size: at width 300 the Open button is at 244, 23 and
        // measures 50 by 14.
        standard.push_back(CADDIALOGITEM{c.style | WS_CHILD, 0, short(r.left), short(r.top),
                                         short(r.right - r.left), short(r.bottom - r.top),
                                         WORD(c.id), c.className, c.text});
    }
    // The title is kept in a member because the frame's template only points at its text.
    m_strTitle = m_ofn.lpstrTitle != nullptr ? std::u16string(m_ofn.lpstrTitle)
                                             : (m_bOpenFileDialog ? u"Open" : u"Save As");
    const DWORD sizing = (m_ofn.Flags & OFN_ENABLESIZING) != 0 ? WS_SIZEBOX : 0;
    const CADDIALOGTEMPLATE frameTemplate{WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE |
                                              DS_SETFONT | sizing,
                                          0,
                                          0,
                                          0,
                                          width,
                                          height,
                                          u"MS Shell Dlg",
                                          8,
                                          m_strTitle.c_str(),
                                          standard.data(),
                                          WORD(standard.size())};

    m_dialog = CreateDialogIndirectParamW(nullptr, &frameTemplate, m_ofn.hwndOwner, &FrameProc, 0);
    if (m_dialog == nullptr)
        return IDCANCEL;
    // AskFileName builds its prompt from this button's text, so the question changes from "Open"
    // to "Save" as well.
    if (!m_bOpenFileDialog)
        SetDlgItemTextW(m_dialog, IDOK, u"&Save");
    if (HWND types = ::GetDlgItem(m_dialog, cmb1)) {
        for (const auto& entry : m_filterEntries)
            SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.first.c_str()));
        // Filter 1 selects item 0, and an index of 0 also falls back to the first item.
        SendMessageW(types, CB_SETCURSEL,
                     WPARAM(m_ofn.nFilterIndex > 0 ? m_ofn.nFilterIndex - 1 : 0), 0);
    }

    // The starting folder: the initial one when it exists, else the
    // current directory.
    m_folder.clear();
    if (m_ofn.lpstrInitialDir != nullptr && *m_ofn.lpstrInitialDir != 0) {
        // A relative starting folder is taken from the current directory.
        const std::u16string initial = Join(CurrentFolder(), m_ofn.lpstrInitialDir);
        if (KindOf(initial) == Kind::folder)
            m_folder = initial;
    }
    if (m_folder.empty())
        m_folder = Normal(CurrentFolder());

    // The extension, with this object attached from its first message; it
    // gets WM_INITDIALOG while it is made.
    SetWindowCreateHook([this](HWND hwnd) { SubclassWindow(hwnd); });
    HWND child = CreateDialogIndirectParamW(m_ofn.hInstance, &childTemplate, m_dialog,
                                            &CDialog::DialogProc, 0);
    // The hook holds a pointer to this object and must not outlast the call that needs it.
    SetWindowCreateHook(nullptr);
    INT_PTR result = IDCANCEL;
    // Questions are asked only if the object really is attached to the extension; otherwise the
    // frame is destroyed and the result stays IDCANCEL.
    if (child != nullptr && child == m_hWnd) {
        OnInitDone();
        Layout(m_dialog);
        // A move that leaves the size as it was need not send WM_SIZE, so one is sent here. The
        // extension's size handler has then run before the first question.
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        ::SendMessageW(m_hWnd, WM_SIZE, SIZE_RESTORED,
                       MAKELPARAM(WORD(client.right), WORD(client.bottom)));
        result = Ask(*input);
    }
    ::DestroyWindow(m_dialog);
    // The extension and its controls went with the frame, so anything read from them must have
    // been fetched before this. From here SetControlText does nothing again.
    m_dialog = nullptr;
    return result;
}

// Someone at the keyboard can correct an answer. An input that is not interactive would only have
// its next line taken as the reply to this same question, so there the refusal cancels the whole
// dialog.
CFileDialog::Outcome CFileDialog::Refuse(CUiPromptInput& input, const std::u16string& why) {
    input.WriteMessage(why);
    if (input.IsInteractive())
        return Outcome::again;
    input.WriteMessage(kUiCancelKeyword);
    return Outcome::cancel;
}

INT_PTR CFileDialog::Ask(CUiPromptInput& input) {
    // The extension's drop-down lists first, in the order of the template.
    std::vector<HWND> lists;
    // The lists are gathered before the first question, so one that a handler hides or disables
    // later is still asked about.
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
        const std::u16string cls = GetWindowClass(c);
        const DWORD style = DWORD(GetWindowLongPtrW(c, GWL_STYLE));
        // The two lowest style bits hold the kind of combo box, and only the value of
        // CBS_DROPDOWNLIST is accepted. Lists with an edit field are left out, as are hidden and
        // disabled ones.
        if ((SameNoCase(cls, u"combobox") || SameNoCase(cls, u"comboboxex32")) &&
            (style & 3) == CBS_DROPDOWNLIST && (style & WS_VISIBLE) != 0 &&
            (style & WS_DISABLED) == 0)
            lists.push_back(c);
    }
    for (HWND list : lists) {
        Outcome o;
        while ((o = AskChoice(input, list)) == Outcome::again) {
        }
        // Cancelling at one list ends the dialog, and the remaining questions are not asked.
        if (o == Outcome::cancel)
            return IDCANCEL;
    }
    // A folder supplied by the input takes precedence over the dialog's own as the base for
    // relative names. AskFileName changes base when the user opens a folder, so it is kept outside
    // the loop.
    std::u16string base = input.RelativeFolder();
    base = base.empty() ? m_folder : Normal(base);
    Outcome o;
    while ((o = AskFileName(input, base)) == Outcome::again) {
    }
    return o == Outcome::ok ? IDOK : IDCANCEL;
}

CFileDialog::Outcome CFileDialog::AskChoice(CUiPromptInput& input, HWND combo) {
    CUiPrompt prompt;
    prompt.kind = CUiPrompt::kChoice;
    prompt.dialog = m_dialog;
    const int count = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // An error answer is negative and is raised to 0; the extra place is for the terminator.
        // Afterwards the text is cut to the length actually copied.
        std::u16string text(
            std::size_t(std::max<LRESULT>(SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(i), 0), 0)) +
                1,
            u'\0');
        text.resize(std::size_t(std::max<LRESULT>(
            SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data())),
            0)));
        prompt.keywords.push_back(text);
    }
    const int selection = int(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    // With nothing selected the prompt offers no default, and an empty answer then leaves the list
    // unselected.
    if (selection >= 0 && selection < count)
        prompt.defaultAnswer = prompt.keywords[std::size_t(selection)];

    // The label is the static text just before the list.
    std::u16string label;
    if (HWND before = ::GetWindow(combo, GW_HWNDPREV);
        before != nullptr && SameNoCase(GetWindowClass(before), u"static"))
        label = LabelText(GetWindowString(before));
    if (label.empty())
        label = u"Choose";
    // A list labelled "&Units:" with the items mm and inch, mm selected, is asked as "Units
    // [mm/inch] <mm>: ".
    prompt.text = label + u" [";
    for (int i = 0; i < count; ++i)
        prompt.text += (i > 0 ? u"/" : u"") + prompt.keywords[std::size_t(i)];
    prompt.text += u"]";
    if (!prompt.defaultAnswer.empty())
        prompt.text += u" <" + prompt.defaultAnswer + u">";
    prompt.text += u": ";

    std::u16string answer;
    if (!input.ReadAnswer(prompt, answer))
        return Outcome::cancel;
    answer = Trim(answer);
    if (IsCancel(answer)) {
        input.WriteMessage(kUiCancelKeyword);
        return Outcome::cancel;
    }
    if (answer.empty())
        return Outcome::ok; // the current selection stays

    // The item's whole text, or a part of it that names one item only.
    const std::u16string wanted = FoldCase(answer);
    // An exact match ends the search and beats every partial one. With the items "Text", "Rich
    // text" and "Image", "text" picks the first, "rich" picks the second, and "t" fits two and is
    // refused as ambiguous.
    int found = -1, partial = -1, partialCount = 0;
    for (int i = 0; i < count; ++i) {
        const std::u16string item = FoldCase(prompt.keywords[std::size_t(i)]);
        if (item == wanted) {
            found = i;
            break;
        }
        if (item.find(wanted) != std::u16string::npos) {
            partial = i;
            ++partialCount;
        }
    }
    if (found < 0 && partialCount == 1)
        found = partial;
    if (found < 0)
        return Refuse(
            input, (partialCount > 1 ? u"Ambiguous answer: " : u"Not one of the items: ") + answer);
    // As a user's choice: the selection changes and the dialog hears of it.
    SendMessageW(combo, CB_SETCURSEL, WPARAM(found), 0);
    // Setting the selection by message does not notify the parent, so the notification is sent by
    // hand, with the code in the high word and the id in the low word, as ON_CONTROL expects. It
    // comes after the selection so that the handler reads the new item.
    SendMessageW(::GetParent(combo), WM_COMMAND,
                 MAKEWPARAM(WORD(::GetDlgCtrlID(combo)), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    return Outcome::ok;
}

CFileDialog::Outcome CFileDialog::AskFileName(CUiPromptInput& input, std::u16string& base) {
    // The folder list holds just the current folder and is refilled for each question, since the
    // previous answer may have opened another one.
    SendMessageW(::GetDlgItem(m_dialog, cmb2), CB_RESETCONTENT, 0, 0);
    SendMessageW(::GetDlgItem(m_dialog, cmb2), CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(m_folder.c_str()));
    SendMessageW(::GetDlgItem(m_dialog, cmb2), CB_SETCURSEL, 0, 0);

    CUiPrompt prompt;
    prompt.kind = CUiPrompt::kFileName;
    prompt.dialog = m_dialog;
    // Relative answers are resolved against base, which can differ from the folder shown in the
    // dialog.
    prompt.folder = base;
    std::u16string verb = LabelText(GetWindowString(::GetDlgItem(m_dialog, IDOK)));
    prompt.text = verb + u": file name";
    // The chosen type only adds its description to the prompt; the answer is not checked against
    // its pattern.
    const int type = int(SendMessageW(::GetDlgItem(m_dialog, cmb1), CB_GETCURSEL, 0, 0));
    if (type >= 0 && std::size_t(type) < m_filterEntries.size())
        prompt.text += u" (" + m_filterEntries[std::size_t(type)].first + u")";
    // The root already ends in a separator and gets no second one: "in /parts/: " but "in /: ".
    prompt.text += u" in " + base + (base.size() > 1 ? u"/" : u"") + u": ";

    std::u16string answer;
    if (!input.ReadAnswer(prompt, answer))
        return Outcome::cancel;
    // Blanks belong to the name ("trail.stl " is a file of its own): only an
    // answer of nothing but blanks is no name, and quotes around a name are
    // taken off.
    const std::u16string trimmed = Trim(answer);
    // The length check keeps a single quote mark from counting as both ends. Blanks inside the
    // quotes stay part of the name.
    if (trimmed.size() >= 2 && trimmed.front() == u'"' && trimmed.back() == u'"')
        answer = trimmed.substr(1, trimmed.size() - 2);
    else if (trimmed.empty())
        answer.clear();
    // Nothing typed means cancel here, unlike in AskChoice, where it keeps the current selection.
    if (answer.empty() || IsCancel(answer)) {
        input.WriteMessage(kUiCancelKeyword);
        return Outcome::cancel;
    }
    SetDlgItemTextW(m_dialog, edt1, answer.c_str());

    std::u16string path = Join(base, answer);
    const std::size_t slash = path.rfind(kPlatformPathSeparator);
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // Any dot in the name counts as an extension, so "v1.2" is left as it is.
    if (!m_strDefExt.empty() && name.find(u'.') == std::u16string::npos) {
        // A name typed without an extension means the file with the default
        // one, unless only the bare name exists (a file, or a folder to open).
        const std::u16string withExt = path + u"." + m_strDefExt;
        // With the default "stl", "trail" becomes "trail.stl" if that file exists or if nothing is
        // called "trail", which covers saving a new file. It stays "trail" when only that exists.
        if (KindOf(withExt) == Kind::file || KindOf(path) == Kind::missing)
            path = withExt;
    }
    const Kind kind = KindOf(path);
    if (kind == Kind::folder) {
        if (!input.IsInteractive())
            return Refuse(input, path + u" is a folder, not a file.");
        m_folder = path; // as on screen: the dialog opens the folder
        // Both are set: m_folder feeds the dialog's folder list, base the next prompt and its
        // relative names.
        base = path;
        return Outcome::again;
    }
    if ((m_ofn.Flags & OFN_FILEMUSTEXIST) != 0 && kind == Kind::missing)
        return Refuse(input, path + u": file not found.");
    // With neither flag set, a path in a folder that does not exist is accepted.
    if ((m_ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) != 0 &&
        KindOf(ParentOf(path)) != Kind::folder)
        return Refuse(input, ParentOf(path) + u": folder not found.");
    // The terminator needs a place too, so a buffer of 260 takes at most 259 characters.
    if (m_ofn.lpstrFile == nullptr || path.size() + 1 > m_ofn.nMaxFile)
        return Refuse(input, u"The path is too long: " + path);

    std::copy(path.begin(), path.end(), m_ofn.lpstrFile);
    m_ofn.lpstrFile[path.size()] = 0;
    // In "/parts/trail.stl" the name starts at 7 and the extension at 13. Without a separator,
    // npos + 1 wraps to 0, which is the right start.
    const std::size_t nameAt = path.rfind(kPlatformPathSeparator) + 1;
    const std::size_t dot = path.rfind(u'.');
    m_ofn.nFileOffset = WORD(std::min<std::size_t>(nameAt, 0xFFFF));
    // A dot in a folder's name or at the very start of the file name does not begin an extension,
    // and the offset is then 0.
    m_ofn.nFileExtension = dot != std::u16string::npos && dot > nameAt
                               ? WORD(std::min<std::size_t>(dot + 1, 0xFFFF))
                               : 0;
    // OnFileNameOK is called with the path and folder already in place, so it can query them. A
    // nonzero answer rejects the file, and the folder is put back for the next question.
    const std::u16string folderBefore = m_folder;
    m_folder = ParentOf(path);
    if (OnFileNameOK()) {
        m_folder = folderBefore;
        return Refuse(input, u"The dialog did not accept " + path + u".");
    }
    return Outcome::ok;
}

CAdUiFileDialog::CAdUiFileDialog(BOOL openFileDialog, LPCWSTR defExt, LPCWSTR fileName, DWORD flags,
                                 LPCWSTR filter, CWnd* parent, HINSTANCE dialogResources)
    : CFileDialog(openFileDialog, defExt, fileName, flags, filter, parent) {
    // Replaces the module the base constructor chose, so that DoModal finds the extension's
    // template in the given one.
    if (dialogResources != nullptr)
        m_ofn.hInstance = dialogResources;
}

CWnd* acedGetAcadFrame() {
    // Made on first use and kept for the whole run, as the host's main
    // window is.
    static CWnd* frame = [] {
        // The template has no WS_VISIBLE, so making the frame does not show it.
        static const CADDIALOGTEMPLATE t{WS_POPUP | WS_CAPTION | DS_SETFONT,
                                         0,
                                         0,
                                         0,
                                         640,
                                         400,
                                         u"MS Shell Dlg",
                                         8,
                                         u"cadhost",
                                         nullptr,
                                         0};
        // The object is never deleted, because its destructor would destroy the window that
        // callers still hold.
        auto* wnd = new CWnd;
        wnd->Attach(CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0));
        return wnd;
    }();
    return frame;
}
