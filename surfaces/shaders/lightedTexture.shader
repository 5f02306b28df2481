// Fragment stage of the lit textured program: ambient plus, per light,
// diffuse colour times texel and specular, scaled by the light's attenuation,
// shadow and spot factor.
#define MAXLIGHTS 1

uniform vec4 color;
uniform vec4 ambient;
uniform vec4 specular;
uniform float shininess;
uniform sampler2D tex;
uniform int numLights;
uniform vec3 lightColors[MAXLIGHTS];
uniform int lightAttenuated[MAXLIGHTS];
uniform int lightSpot[MAXLIGHTS];
uniform float lightSpotExponent[MAXLIGHTS];
uniform float lightSpotCutoff[MAXLIGHTS];
uniform sampler2D lightShadowMaps[MAXLIGHTS];
uniform float lightShadowMapsSize[MAXLIGHTS];
uniform int lightShadowMapsSamples[MAXLIGHTS];
uniform float lightShadowMapsOffset[MAXLIGHTS];

varying vec3 normal;
varying vec3 eyeVec;
varying vec3 lightVec[MAXLIGHTS];
varying float attenuation[MAXLIGHTS];
varying vec3 spotDirection[MAXLIGHTS];
varying vec4 shadowCoord[MAXLIGHTS];

// Percentage-closer filtering: the share of samples x samples depth texels
// around the coordinate, one texel apart, that do not lie in front of it.
float shadowFactor(sampler2D shadowMap, vec4 coord, float size, int samples)
{
    int n = samples < 1 ? 1 : samples;
    float s = float(n);
    float t = 1.0 / size;
    float r = t * (s - 1.0) / 2.0;
    float lit = 0.0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            vec2 offset = vec2(float(x) * t - r, float(y) * t - r);
            if (texture2D(shadowMap, coord.xy + offset).z >= coord.z)
                lit += 1.0;
        }
    }
    return lit / (s * s);
}

void main()
{
    vec4 sum = ambient;
    vec3 N = normalize(normal);
    vec3 E = normalize(eyeVec);
    vec4 texel = texture2D(tex, gl_TexCoord[0].st);
    for (int i = 0; i < MAXLIGHTS; ++i) {
        if (i >= numLights)
            break;
        vec3 L = normalize(lightVec[i]);
        float lambert = dot(N, L);
        if (lambert > 0.0) {
            float f = 1.0;
            if (lightAttenuated[i] != 0)
                f = attenuation[i];
            if (lightSpot[i] != 0) {
                vec4 coord = shadowCoord[i];
                if (coord.w > 0.0) {
                    coord /= coord.w;
                    coord.z -= lightShadowMapsOffset[i];
                    f *= shadowFactor(lightShadowMaps[i], coord, lightShadowMapsSize[i], lightShadowMapsSamples[i]);
                }
                float c = max(0.0, dot(-L, spotDirection[i]));
                float m = cos(radians(lightSpotCutoff[i]));
                if (c < m)
                    f = 0.0;
                else if (m < 1.0)
                    f *= pow(1.0 - (1.0 - c) / (1.0 - m), lightSpotExponent[i]);
            }
            sum += vec4(lightColors[i], 1.0) * lambert * vec4(color.rgb, 1.0) * texel;
            if (shininess > 0.0) {
                vec3 R = reflect(L, N);
                sum += vec4(lightColors[i], 1.0) * pow(max(dot(-R, E), 0.0), shininess) * specular;
            }
            sum *= f;
        }
    }
    gl_FragColor = vec4(sum.rgb, color.a);
}
