# marlin_precompile_headers()
#
# Called once, after every target is defined: gives the targets precompiled
# Qt headers. Most sources spend more time in parsing Qt's headers than in
# anything else; the tests are one source each, so they share one header per
# group of tests whose compiler flags are the same (REUSE_FROM): a
# precompiled header is only valid with the flags it was made with (clang
# refuses a macro of another value, and takes a macro that only the header
# had as if the source had it).
#
# Targets are grouped by everything that makes their flags: type, own and
# directory definitions and options, and the definitions, options and
# features of everything they link, transitively. Only clang's precompiled
# headers pay: GCC's are ten times the size and load as slowly as the
# headers parse at -O2.
#
# Sources with flags of their own are left out. Only Qt's headers go in,
# picked by the Qt modules a group links: they do not change between builds,
# so a change of the project's own headers rebuilds what it did before.

option(MARLIN_PCH "Precompiled Qt headers (clang)" ON)

set(marlin_pch_Qt5Core
    <QByteArray> <QCoreApplication> <QDataStream> <QDateTime> <QDebug> <QDir>
    <QElapsedTimer> <QEvent> <QEventLoop> <QFile> <QFileInfo> <QHash> <QList>
    <QLocale> <QMap> <QMetaObject> <QMetaType> <QMimeData> <QMimeDatabase>
    <QModelIndex> <QMutex> <QObject> <QPointer> <QProcess> <QRegularExpression>
    <QSaveFile> <QSet> <QSettings> <QSharedPointer> <QStandardPaths> <QString>
    <QStringList> <QTemporaryDir> <QThread> <QTimer> <QUrl> <QVariant>
    <QVector> <algorithm> <functional> <memory> <utility> <vector>)
set(marlin_pch_Qt5Gui
    <QClipboard> <QCursor> <QDesktopServices> <QGuiApplication> <QIcon>
    <QImage> <QKeyEvent> <QMouseEvent> <QPainter> <QPixmap> <QScreen>
    <QStandardItemModel> <QWindow>)
set(marlin_pch_Qt5Widgets
    <QAbstractItemView> <QAction> <QApplication> <QCheckBox> <QComboBox>
    <QDialog> <QDialogButtonBox> <QFrame> <QGridLayout> <QHBoxLayout>
    <QHeaderView> <QLabel> <QLineEdit> <QListView> <QMenu> <QMessageBox>
    <QPushButton> <QStyle> <QTabWidget> <QToolBar> <QToolButton> <QTreeView>
    <QVBoxLayout> <QWidget>)
set(marlin_pch_Qt5DBus
    <QDBusAbstractAdaptor> <QDBusArgument> <QDBusConnection>
    <QDBusConnectionInterface> <QDBusContext> <QDBusError> <QDBusInterface>
    <QDBusMessage> <QDBusMetaType> <QDBusPendingCallWatcher>
    <QDBusPendingReply> <QDBusReply> <QDBusServiceWatcher>)
set(marlin_pch_Qt5Network <QNetworkReply> <QNetworkRequest>)
# The module header: most tests include it, and it holds all of Qt Core.
set(marlin_pch_Qt5Test <QtTest>)
# A group's header pays for itself from this many sources on.
set(marlin_pch_min_sources 3)

# Appends to the variables key and modules of the caller what linking
# ${lib} brings to a target's compile flags.
function(marlin_pch_link_closure lib)
    # Link-only items bring no flags; "::@" marks where a link was added.
    if(lib MATCHES "^\\$<LINK_ONLY:" OR lib MATCHES "^-" OR lib MATCHES "^::@")
        return()
    endif()
    if(NOT TARGET "${lib}")
        list(APPEND key "lib:${lib}")
        set(key "${key}" PARENT_SCOPE)
        return()
    endif()
    get_target_property(aliased "${lib}" ALIASED_TARGET)
    if(aliased)
        set(lib "${aliased}")
    endif()
    if("${lib}" IN_LIST seen)
        return()
    endif()
    list(APPEND seen "${lib}")
    if(lib MATCHES "^Qt5::(.*)$")
        list(APPEND modules "Qt5${CMAKE_MATCH_1}")
    endif()
    foreach(p INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS
              INTERFACE_COMPILE_FEATURES INTERFACE_POSITION_INDEPENDENT_CODE)
        get_target_property(v "${lib}" ${p})
        if(v)
            list(APPEND key "${lib}.${p}=${v}")
        endif()
    endforeach()
    get_target_property(deps "${lib}" INTERFACE_LINK_LIBRARIES)
    if(deps)
        foreach(d IN LISTS deps)
            marlin_pch_link_closure("${d}")
        endforeach()
    endif()
    set(key "${key}" PARENT_SCOPE)
    set(modules "${modules}" PARENT_SCOPE)
    set(seen "${seen}" PARENT_SCOPE)
endfunction()

function(marlin_pch_collect_targets dir)
    get_property(ts DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(s IN LISTS subdirs)
        marlin_pch_collect_targets("${s}")
        list(APPEND ts ${collected})
    endforeach()
    set(collected "${ts}" PARENT_SCOPE)
endfunction()

function(marlin_precompile_headers)
    if(NOT MARLIN_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        return()
    endif()
    marlin_pch_collect_targets("${CMAKE_SOURCE_DIR}")
    set(groups)
    foreach(t IN LISTS collected)
        get_target_property(type ${t} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        # The sources that take the header: C++ ones without flags of their own.
        get_target_property(srcs ${t} SOURCES)
        get_target_property(srcdir ${t} SOURCE_DIR)
        set(n 0)
        foreach(s IN LISTS srcs)
            if(NOT s MATCHES "\\.(cpp|cxx|cc)$")
                continue()
            endif()
            get_source_file_property(own "${s}" DIRECTORY "${srcdir}" COMPILE_OPTIONS)
            get_source_file_property(owndefs "${s}" DIRECTORY "${srcdir}" COMPILE_DEFINITIONS)
            get_source_file_property(ownflags "${s}" DIRECTORY "${srcdir}" COMPILE_FLAGS)
            if(own OR owndefs OR ownflags)
                set_source_files_properties("${s}" DIRECTORY "${srcdir}"
                                            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            else()
                math(EXPR n "${n} + 1")
            endif()
        endforeach()
        if(n EQUAL 0)
            continue()
        endif()
        set(key "type=${type}")
        if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
            # <target>_EXPORTS
            list(APPEND key "self=${t}")
        endif()
        foreach(p COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES CXX_STANDARD
                  CXX_EXTENSIONS POSITION_INDEPENDENT_CODE CXX_VISIBILITY_PRESET
                  VISIBILITY_INLINES_HIDDEN DEFINE_SYMBOL)
            get_target_property(v ${t} ${p})
            list(APPEND key "${p}=${v}")
        endforeach()
        get_property(v DIRECTORY "${srcdir}" PROPERTY COMPILE_DEFINITIONS)
        list(APPEND key "dir.COMPILE_DEFINITIONS=${v}")
        set(seen)
        set(modules)
        get_target_property(libs ${t} LINK_LIBRARIES)
        if(libs)
            foreach(l IN LISTS libs)
                marlin_pch_link_closure("${l}")
            endforeach()
        endif()
        if(NOT "Qt5Core" IN_LIST modules)
            continue()
        endif()
        list(SORT key)
        string(SHA1 id "${key}")
        if(NOT DEFINED marlin_pch_group_${id})
            list(APPEND groups ${id})
            set(marlin_pch_modules_${id} "${modules}")
            set(marlin_pch_sources_${id} 0)
        endif()
        list(APPEND marlin_pch_group_${id} ${t})
        math(EXPR marlin_pch_sources_${id} "${marlin_pch_sources_${id}} + ${n}")
    endforeach()

    set(shared 0)
    foreach(id IN LISTS groups)
        if(marlin_pch_sources_${id} LESS marlin_pch_min_sources)
            continue()
        endif()
        set(headers)
        foreach(m Qt5Core Qt5Gui Qt5Widgets Qt5DBus Qt5Network Qt5Test)
            if(m IN_LIST marlin_pch_modules_${id})
                list(APPEND headers ${marlin_pch_${m}})
            endif()
        endforeach()
        list(GET marlin_pch_group_${id} 0 donor)
        target_precompile_headers(${donor} PRIVATE ${headers})
        foreach(t IN LISTS marlin_pch_group_${id})
            if(NOT t STREQUAL donor)
                target_precompile_headers(${t} REUSE_FROM ${donor})
            endif()
        endforeach()
        math(EXPR shared "${shared} + 1")
    endforeach()
    list(LENGTH groups ngroups)
    message(STATUS "Precompiled Qt headers: ${shared} of ${ngroups} groups of targets with equal flags")
endfunction()
