// The graphics seam: a Direct3D 9 device with the D3DX font and matrix helper,
// shaped call for call like the real interface and cut down to exactly what the
// device layer and the drawing use. Every constant has the value the real headers
// give it, so a Windows build can put the real interface behind these names.
//
// Threads: a device belongs to the thread that created it. Textures may be created,
// locked, unlocked and released on any thread; everything else happens on the
// device's thread.
#pragma once

#include "platform/window.h"

#include <cstdint>

typedef int32_t gpu_result;  // HRESULT

constexpr gpu_result gpu_ok = 0;
constexpr gpu_result gpu_err_invalid_call = static_cast<gpu_result>(0x8876086Cu);       // D3DERR_INVALIDCALL
constexpr gpu_result gpu_err_not_available = static_cast<gpu_result>(0x8876086Au);      // D3DERR_NOTAVAILABLE
constexpr gpu_result gpu_err_out_of_video_memory = static_cast<gpu_result>(0x8876017Cu);  // D3DERR_OUTOFVIDEOMEMORY
constexpr gpu_result gpu_err_out_of_memory = static_cast<gpu_result>(0x8007000Eu);     // E_OUTOFMEMORY
constexpr gpu_result gpu_err_fail = static_cast<gpu_result>(0x80004005u);              // E_FAIL

inline bool gpu_failed(gpu_result r) { return r < 0; }

// Where the user gets the graphics runtime the device needs, when it cannot be
// made: the DirectX 9.0c end-user runtime on Windows; on Linux the desktop's
// OpenGL drivers, which Mesa provides.
#ifdef _WIN32
constexpr const char* gpu_runtime_download_address = "https://www.microsoft.com/en-us/download/details.aspx?id=35";
#else
constexpr const char* gpu_runtime_download_address = "https://www.mesa3d.org/";
#endif

constexpr uint32_t gpu_sdk_version = 32;   // D3D_SDK_VERSION
constexpr uint32_t gpu_adapter_default = 0;

enum gpu_device_type : uint32_t { gpu_devtype_hal = 1, gpu_devtype_ref = 2, gpu_devtype_sw = 3 };

enum gpu_create_flags : uint32_t {
    gpu_create_fpu_preserve = 0x02,
    gpu_create_multithreaded = 0x04,
    gpu_create_software_vertexprocessing = 0x20,
    gpu_create_hardware_vertexprocessing = 0x40,
    gpu_create_mixed_vertexprocessing = 0x80,
};

enum gpu_format : uint32_t {
    gpu_fmt_unknown = 0,
    gpu_fmt_r8g8b8 = 20,
    gpu_fmt_a8r8g8b8 = 21,
    gpu_fmt_x8r8g8b8 = 22,
    gpu_fmt_r5g6b5 = 23,
    gpu_fmt_d24s8 = 75,
    gpu_fmt_d16 = 80,
    gpu_fmt_index16 = 101,
    gpu_fmt_index32 = 102,
};

enum gpu_pool : uint32_t { gpu_pool_default = 0, gpu_pool_managed = 1, gpu_pool_systemmem = 2, gpu_pool_scratch = 3 };

enum gpu_swap_effect : uint32_t { gpu_swap_discard = 1, gpu_swap_flip = 2, gpu_swap_copy = 3 };

constexpr uint32_t gpu_presentflag_lockable_backbuffer = 0x1;
constexpr uint32_t gpu_presentflag_discard_depthstencil = 0x2;
constexpr uint32_t gpu_presentflag_deviceclip = 0x4;
constexpr uint32_t gpu_present_interval_default = 0;
constexpr uint32_t gpu_present_interval_one = 1;
constexpr uint32_t gpu_present_interval_immediate = 0x80000000u;

// D3DMULTISAMPLE_TYPE: 0 none, 1 non-maskable, otherwise the sample count.
constexpr uint32_t gpu_multisample_none = 0;

constexpr uint32_t gpu_clear_target = 0x1;
constexpr uint32_t gpu_clear_zbuffer = 0x2;
constexpr uint32_t gpu_clear_stencil = 0x4;

enum gpu_primitive : uint32_t {
    gpu_pt_pointlist = 1,
    gpu_pt_linelist = 2,
    gpu_pt_linestrip = 3,
    gpu_pt_trianglelist = 4,
    gpu_pt_trianglestrip = 5,
    gpu_pt_trianglefan = 6,
};

enum gpu_transform_state : uint32_t {
    gpu_ts_view = 2,
    gpu_ts_projection = 3,
    gpu_ts_world = 256,  // D3DTS_WORLDMATRIX(0)
};

enum gpu_render_state : uint32_t {
    gpu_rs_zenable = 7,
    gpu_rs_fillmode = 8,
    gpu_rs_shademode = 9,
    gpu_rs_zwriteenable = 14,
    gpu_rs_alphatestenable = 15,
    gpu_rs_srcblend = 19,
    gpu_rs_destblend = 20,
    gpu_rs_cullmode = 22,
    gpu_rs_zfunc = 23,
    gpu_rs_alpharef = 24,
    gpu_rs_alphafunc = 25,
    gpu_rs_ditherenable = 26,
    gpu_rs_alphablendenable = 27,
    gpu_rs_fogenable = 28,
    gpu_rs_specularenable = 29,
    gpu_rs_texturefactor = 60,
    gpu_rs_lighting = 137,
    gpu_rs_ambient = 139,
    gpu_rs_multisampleantialias = 161,
    gpu_rs_colorwriteenable = 168,
    gpu_rs_blendop = 171,
    gpu_rs_scissortestenable = 174,
};
constexpr uint32_t gpu_render_state_count = 256;

enum gpu_zbuffer_type : uint32_t { gpu_zb_false = 0, gpu_zb_true = 1, gpu_zb_usew = 2 };
enum gpu_cull : uint32_t { gpu_cull_none = 1, gpu_cull_cw = 2, gpu_cull_ccw = 3 };

enum gpu_blend : uint32_t {
    gpu_blend_zero = 1,
    gpu_blend_one = 2,
    gpu_blend_srccolor = 3,
    gpu_blend_invsrccolor = 4,
    gpu_blend_srcalpha = 5,
    gpu_blend_invsrcalpha = 6,
    gpu_blend_destalpha = 7,
    gpu_blend_invdestalpha = 8,
    gpu_blend_destcolor = 9,
    gpu_blend_invdestcolor = 10,
    gpu_blend_srcalphasat = 11,
};

enum gpu_blend_op : uint32_t {
    gpu_blendop_add = 1,
    gpu_blendop_subtract = 2,
    gpu_blendop_revsubtract = 3,
    gpu_blendop_min = 4,
    gpu_blendop_max = 5,
};

enum gpu_cmp_func : uint32_t {
    gpu_cmp_never = 1,
    gpu_cmp_less = 2,
    gpu_cmp_equal = 3,
    gpu_cmp_lessequal = 4,
    gpu_cmp_greater = 5,
    gpu_cmp_notequal = 6,
    gpu_cmp_greaterequal = 7,
    gpu_cmp_always = 8,
};

constexpr uint32_t gpu_colorwrite_red = 0x1;
constexpr uint32_t gpu_colorwrite_green = 0x2;
constexpr uint32_t gpu_colorwrite_blue = 0x4;
constexpr uint32_t gpu_colorwrite_alpha = 0x8;

enum gpu_sampler_state : uint32_t {
    gpu_samp_addressu = 1,
    gpu_samp_addressv = 2,
    gpu_samp_addressw = 3,
    gpu_samp_bordercolor = 4,
    gpu_samp_magfilter = 5,
    gpu_samp_minfilter = 6,
    gpu_samp_mipfilter = 7,
};
constexpr uint32_t gpu_sampler_state_count = 14;

enum gpu_texture_address : uint32_t {
    gpu_taddress_wrap = 1,
    gpu_taddress_mirror = 2,
    gpu_taddress_clamp = 3,
    gpu_taddress_border = 4,
};

enum gpu_texture_filter : uint32_t { gpu_texf_none = 0, gpu_texf_point = 1, gpu_texf_linear = 2, gpu_texf_anisotropic = 3 };

enum gpu_stage_state : uint32_t {
    gpu_tss_colorop = 1,
    gpu_tss_colorarg1 = 2,
    gpu_tss_colorarg2 = 3,
    gpu_tss_alphaop = 4,
    gpu_tss_alphaarg1 = 5,
    gpu_tss_alphaarg2 = 6,
    gpu_tss_texcoordindex = 11,
    gpu_tss_colorarg0 = 26,
    gpu_tss_alphaarg0 = 27,
    gpu_tss_resultarg = 28,
    gpu_tss_constant = 32,
};
constexpr uint32_t gpu_stage_state_count = 33;

enum gpu_texture_op : uint32_t {
    gpu_top_disable = 1,
    gpu_top_selectarg1 = 2,
    gpu_top_selectarg2 = 3,
    gpu_top_modulate = 4,
    gpu_top_modulate2x = 5,
    gpu_top_modulate4x = 6,
    gpu_top_add = 7,
    gpu_top_addsigned = 8,
    gpu_top_addsigned2x = 9,
    gpu_top_subtract = 10,
    gpu_top_addsmooth = 11,
};

// D3DTA: an argument's source in the low four bits, modifiers above.
enum gpu_texture_arg : uint32_t {
    gpu_ta_diffuse = 0,
    gpu_ta_current = 1,
    gpu_ta_texture = 2,
    gpu_ta_tfactor = 3,
    gpu_ta_specular = 4,
    gpu_ta_temp = 5,
    gpu_ta_constant = 6,
    gpu_ta_selectmask = 0xF,
    gpu_ta_complement = 0x10,
    gpu_ta_alphareplicate = 0x20,
};

enum gpu_fvf : uint32_t {
    gpu_fvf_xyz = 0x002,
    gpu_fvf_xyzrhw = 0x004,
    gpu_fvf_normal = 0x010,
    gpu_fvf_psize = 0x020,
    gpu_fvf_diffuse = 0x040,
    gpu_fvf_specular = 0x080,
    gpu_fvf_tex1 = 0x100,
    gpu_fvf_texcount_mask = 0xF00,
    gpu_fvf_position_mask = 0x400E,
};
constexpr uint32_t gpu_fvf_texcount_shift = 8;

constexpr uint32_t gpu_lock_readonly = 0x10;

// D3DX font and text constants (the GDI values).
constexpr int32_t gpu_fw_bold = 700;
constexpr uint32_t gpu_default_charset = 1;
constexpr uint32_t gpu_out_default_precis = 0;
constexpr uint32_t gpu_default_quality = 0;
constexpr uint32_t gpu_default_pitch = 0;
constexpr uint32_t gpu_dt_left = 0x000;
constexpr uint32_t gpu_dt_top = 0x000;
constexpr uint32_t gpu_dt_noclip = 0x100;

// ---------------------------------------------------------------------------
// Records

struct gpu_rect {
    int32_t left, top, right, bottom;
};

struct gpu_viewport {
    uint32_t x, y, width, height;
    float min_z, max_z;
};

// Row-major, row vectors on the left, as D3DMATRIX.
struct gpu_matrix {
    float m[4][4];
};

struct gpu_present_params {
    uint32_t back_buffer_width;
    uint32_t back_buffer_height;
    uint32_t back_buffer_format;
    uint32_t back_buffer_count;
    uint32_t multisample_type;
    uint32_t multisample_quality;
    uint32_t swap_effect;
    window_handle device_window;
    int32_t windowed;
    int32_t enable_auto_depth_stencil;
    uint32_t auto_depth_stencil_format;
    uint32_t flags;
    uint32_t full_screen_refresh_rate;
    uint32_t presentation_interval;
};

// The part of D3DCAPS9 that the device fills; the stage count is
// max_simultaneous_textures.
struct gpu_caps {
    uint32_t device_type;
    uint32_t adapter_ordinal;
    uint32_t max_texture_width;
    uint32_t max_texture_height;
    uint32_t max_texture_blend_stages;
    uint32_t max_simultaneous_textures;
    uint32_t max_primitive_count;
    uint32_t max_vertex_index;
    uint32_t max_stream_stride;
};

struct gpu_locked_rect {
    int32_t pitch;
    void* bits;
};

struct gpu_d3d;      // IDirect3D9
struct gpu_device;   // IDirect3DDevice9
struct gpu_texture;  // IDirect3DTexture9
struct gpu_font;     // ID3DXFont

// ---------------------------------------------------------------------------
// Direct3D object

// Direct3DCreate9: null when the version is not the one this seam serves.
gpu_d3d* gpu_create_d3d(uint32_t sdk_version);
void gpu_release_d3d(gpu_d3d* d3d);

gpu_result gpu_check_device_multisample_type(gpu_d3d* d3d, uint32_t adapter, uint32_t device_type,
                                             uint32_t surface_format, int32_t windowed, uint32_t multisample_type,
                                             uint32_t* quality_levels);

// The focus window's drawing surface becomes the device's target. Without a window
// the device draws into an offscreen target (see gpu_set_offscreen_size).
gpu_result gpu_create_device(gpu_d3d* d3d, uint32_t adapter, uint32_t device_type, window_handle focus_window,
                             uint32_t behaviour_flags, gpu_present_params* params, gpu_device** out);

// ---------------------------------------------------------------------------
// Device

void gpu_release_device(gpu_device* device);
gpu_result gpu_get_device_caps(gpu_device* device, gpu_caps* caps);
gpu_result gpu_reset(gpu_device* device, gpu_present_params* params);
gpu_result gpu_begin_scene(gpu_device* device);
gpu_result gpu_end_scene(gpu_device* device);
// Present with all four arguments null: the whole back buffer to the whole window.
gpu_result gpu_present(gpu_device* device);
gpu_result gpu_clear(gpu_device* device, uint32_t rect_count, const gpu_rect* rects, uint32_t flags, uint32_t colour,
                     float z, uint32_t stencil);
gpu_result gpu_set_viewport(gpu_device* device, const gpu_viewport* viewport);
gpu_result gpu_set_scissor_rect(gpu_device* device, const gpu_rect* rect);
gpu_result gpu_set_transform(gpu_device* device, uint32_t state, const gpu_matrix* matrix);
gpu_result gpu_set_render_state(gpu_device* device, uint32_t state, uint32_t value);
gpu_result gpu_set_sampler_state(gpu_device* device, uint32_t sampler, uint32_t type, uint32_t value);
gpu_result gpu_set_texture(gpu_device* device, uint32_t stage, gpu_texture* texture);
gpu_result gpu_set_texture_stage_state(gpu_device* device, uint32_t stage, uint32_t type, uint32_t value);
gpu_result gpu_set_fvf(gpu_device* device, uint32_t fvf);
gpu_result gpu_create_texture(gpu_device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, uint32_t pool, gpu_texture** out);
gpu_result gpu_draw_indexed_primitive_up(gpu_device* device, uint32_t primitive, uint32_t min_vertex_index,
                                         uint32_t vertex_count, uint32_t primitive_count, const void* indices,
                                         uint32_t index_format, const void* vertices, uint32_t stride);

// The Get side of the same states, as the real device offers it.
gpu_result gpu_get_render_state(gpu_device* device, uint32_t state, uint32_t* value);
gpu_result gpu_get_sampler_state(gpu_device* device, uint32_t sampler, uint32_t type, uint32_t* value);
gpu_result gpu_get_texture_stage_state(gpu_device* device, uint32_t stage, uint32_t type, uint32_t* value);
gpu_result gpu_get_texture(gpu_device* device, uint32_t stage, gpu_texture** texture);  // no reference added
gpu_result gpu_get_transform(gpu_device* device, uint32_t state, gpu_matrix* matrix);
gpu_result gpu_get_viewport(gpu_device* device, gpu_viewport* viewport);
gpu_result gpu_get_scissor_rect(gpu_device* device, gpu_rect* rect);
gpu_result gpu_get_fvf(gpu_device* device, uint32_t* fvf);
gpu_result gpu_get_present_params(gpu_device* device, gpu_present_params* params);

// The back buffer as the device shows it: rows top to bottom, 4 bytes a pixel in
// A8R8G8B8 memory order (blue, green, red, alpha), `pitch` bytes a row (a
// multiple of 4).
gpu_result gpu_read_back_buffer(gpu_device* device, void* out, int32_t pitch);
gpu_result gpu_get_back_buffer_size(gpu_device* device, uint32_t* width, uint32_t* height);

// ---------------------------------------------------------------------------
// Textures (A8R8G8B8, one level, managed: the system-memory copy is what LockRect
// gives; the device copy follows it before the texture is drawn and survives Reset)

gpu_result gpu_lock_rect(gpu_texture* texture, uint32_t level, gpu_locked_rect* locked, const gpu_rect* rect,
                         uint32_t flags);
gpu_result gpu_unlock_rect(gpu_texture* texture, uint32_t level);
void gpu_release_texture(gpu_texture* texture);

// Textures whose device copy is behind their system copy; the device's thread
// brings them up to date at BeginScene (and, for one unlocked since then, when a
// draw first uses it).
uint32_t gpu_pending_uploads(gpu_device* device);

// ---------------------------------------------------------------------------
// D3DX

// D3DXCreateFontA; the face is found by the font matcher of the system.
gpu_result gpu_create_font(gpu_device* device, int32_t height, uint32_t width, uint32_t weight, uint32_t mip_levels,
                           int32_t italic, uint32_t charset, uint32_t output_precision, uint32_t quality,
                           uint32_t pitch_and_family, const char* face, gpu_font** out);
void gpu_release_font(gpu_font* font);
// ID3DXFont::DrawTextA with no sprite; returns the height of the text drawn.
int32_t gpu_draw_text(gpu_font* font, const char* text, int32_t count, gpu_rect* rect, uint32_t format,
                      uint32_t colour);

// How a font has found glyphs for characters its face lacks: the questions put
// to the system's font matcher, the other faces it holds for them, and the
// characters it knows no installed face has. For tests.
struct gpu_font_fallback_stats {
    uint32_t searches;
    uint32_t faces;
    uint32_t missing;
};
void gpu_get_font_fallback_stats(const gpu_font* font, gpu_font_fallback_stats* out);

// D3DXMatrixOrthoOffCenterLH.
gpu_matrix* gpu_matrix_ortho_off_center_lh(gpu_matrix* out, float left, float right, float bottom, float top,
                                           float z_near, float z_far);

// ---------------------------------------------------------------------------
// Without a window: the client size of the offscreen target that a device
// created without a focus window draws into (0 x 0, the start: no such device).
// For tests and the headless frame renderer.
void gpu_set_offscreen_size(uint32_t width, uint32_t height);
