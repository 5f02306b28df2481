// Fragment stage of the 3D surface program: the solid colour, the visual
// blended over it by the texel's alpha and, with lighting, ambient plus per
// light a Lambert term scaled by attenuation, spot cone and shadow. The
// vertex stage is ":lightdir.shader".
#define MAXLIGHTS 1
#ifdef IS_TEXTURE_RECT
#extension GL_ARB_texture_rectangle : enable
#endif

uniform float opacity;
uniform vec4 ambient;
#ifdef IS_TEXTURE_RECT
uniform sampler2DRect tex;
#else
uniform sampler2D tex;
#endif
uniform int modes[3];
uniform vec4 solidColor;
uniform vec4 textureColor;
uniform bool ignoreAlpha;
uniform int numLights;
uniform vec3 lightColors[MAXLIGHTS];
uniform int lightAttenuated[MAXLIGHTS];
uniform int lightSpot[MAXLIGHTS];
uniform float lightSpotExponent[MAXLIGHTS];
uniform float lightSpotCutoff[MAXLIGHTS];
#ifdef HAS_SHADOW_MAP
uniform sampler2D lightShadowMaps;
uniform float lightShadowMapsSize[MAXLIGHTS];
uniform int lightShadowMapsSamples[MAXLIGHTS];
uniform float lightShadowMapsOffset[MAXLIGHTS];
#endif

varying vec3 normal;
varying vec3 eyeVec;
varying vec3 lightVec[MAXLIGHTS];
varying float attenuation[MAXLIGHTS];
varying vec3 spotDirection[MAXLIGHTS];
varying vec4 shadowCoord[MAXLIGHTS];

#ifdef HAS_SHADOW_MAP
// Percentage-closer filtering: the share of n x n depth texels around the
// coordinate, one texel apart, that do not lie in front of it.
float shadowFactor(vec4 coord, float size, int samples)
{
    int n = samples < 1 ? 1 : samples;
    float step = 1.0 / size;
    float r = step * float(n - 1) / 2.0;
    float lit = 0.0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            vec2 offset = vec2(float(x) * step - r, float(y) * step - r);
            if (texture2D(lightShadowMaps, coord.xy + offset).z >= coord.z)
                lit += 1.0;
        }
    }
    return lit / float(n * n);
}
#endif

void main()
{
    vec3 N = normalize(normal);
    vec4 color = vec4(0.0);
    if (modes[0] == 1)
        color += ignoreAlpha ? solidColor * solidColor.a : solidColor;
    if (modes[1] == 1) {
#ifdef IS_TEXTURE_RECT
        vec4 texel = texture2DRect(tex, gl_TexCoord[0].st);
#else
        vec4 texel = texture2D(tex, gl_TexCoord[0].st);
#endif
        vec4 t = textureColor * texel;
        color = t.a * vec4(t.rgb, 1.0) + (1.0 - t.a) * color;
    }
    vec4 result = color;
    if (modes[2] == 1) {
        result = ambient * color;
        for (int i = 0; i < MAXLIGHTS; ++i) {
            if (i >= numLights)
                break;
            vec3 L = normalize(lightVec[i]);
            float lambert = dot(N, L);
            if (lambert <= 0.0)
                continue;
            float a = lightAttenuated[i] != 0 ? attenuation[i] : 1.0;
            if (lightSpot[i] != 0) {
#ifdef HAS_SHADOW_MAP
                vec4 s = shadowCoord[i];
                if (s.w > 0.0) {
                    s /= s.w;
                    s.z -= lightShadowMapsOffset[i];
                    a *= shadowFactor(s, lightShadowMapsSize[i], lightShadowMapsSamples[i]);
                }
#endif
                float c = max(0.0, dot(-L, spotDirection[i]));
                float m = cos(radians(lightSpotCutoff[i]));
                if (c < m)
                    a = 0.0;
                else if (m < 1.0)
                    a *= pow(1.0 - (1.0 - c) / (1.0 - m), lightSpotExponent[i]);
            }
            result += vec4(lightColors[i], 1.0) * lambert * color * a;
        }
    }
    gl_FragColor = ignoreAlpha ? vec4(result.rgb, opacity) : vec4(result.rgb, opacity * result.a);
}
