// The common transform with depth pulled towards the viewer by a millionth,
// so that lines win over coincident filled geometry without depth fighting.
uniform mat4 poseProjectionView;

void main()
{
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
    vec4 position = gl_ProjectionMatrix * poseProjectionView * gl_ModelViewMatrix * gl_Vertex;
    gl_Position = vec4(position.xy, position.z * 0.999999, position.w);
}
