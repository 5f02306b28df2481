// Vertex stage of the lit programs: per light the vector to the light, its
// distance attenuation, the spot direction in eye space and the coordinate in
// the light's shadow projection (held in a texture matrix).
#define MAXLIGHTS 1

uniform mat4 poseProjectionView;
uniform int numLights;
uniform vec3 lightPositions[MAXLIGHTS];
uniform vec3 lightAttenuations[MAXLIGHTS];
uniform vec3 lightSpotDirections[MAXLIGHTS];
uniform int lightShadowMapsIds[MAXLIGHTS];

varying vec3 normal;
varying vec3 eyeVec;
varying vec3 lightVec[MAXLIGHTS];
varying float attenuation[MAXLIGHTS];
varying vec3 spotDirection[MAXLIGHTS];
varying vec4 shadowCoord[MAXLIGHTS];

void main()
{
    normal = gl_NormalMatrix * gl_Normal;
    vec4 vertex = gl_ModelViewMatrix * gl_Vertex;
    eyeVec = -vertex.xyz;
    for (int i = 0; i < MAXLIGHTS; ++i) {
        if (i >= numLights)
            break;
        vec4 lightPosition = gl_ModelViewMatrix * vec4(lightPositions[i], 1.0);
        spotDirection[i] = normalize(gl_NormalMatrix * lightSpotDirections[i]);
        lightVec[i] = lightPosition.xyz - vertex.xyz;
        float d = length(lightVec[i]);
        vec3 k = lightAttenuations[i];
        attenuation[i] = 1.0 / (k.x + k.y * d + k.z * d * d);
        shadowCoord[i] = gl_TextureMatrix[lightShadowMapsIds[i]] * gl_Vertex;
    }
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
    gl_Position = gl_ProjectionMatrix * poseProjectionView * gl_ModelViewMatrix * gl_Vertex;
}
